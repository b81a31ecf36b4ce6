#pragma once

#include <cstdint>

namespace vortane {

// SHA-256 of `length` bytes into `digest` (32 bytes). 1 when written, 0 on any failure, in
// which case `digest` is left as it was.
int hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest);

}  // namespace vortane
