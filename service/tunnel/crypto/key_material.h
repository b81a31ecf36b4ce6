#pragma once

// Which bytes of the PIN digest serve as which key; both ends of every exchange rely on it.

#include <array>
#include <cstdint>

namespace vortane {

using PinDigest = std::array<std::uint8_t, 32>;

// AES key of every control-channel message: bytes 0-15.
inline const std::uint8_t* controlKey(const PinDigest& digest) {
  return digest.data();
}
// The fixed nonce of every control-channel message: bytes 16-27.
inline const std::uint8_t* controlNonce(const PinDigest& digest) {
  return digest.data() + 16;
}
// Sent in the clear to an internet gateway right after connecting: bytes 16-31.
inline const std::uint8_t* pinToken(const PinDigest& digest) {
  return digest.data() + 16;
}

inline constexpr std::uint32_t kPinTokenSize = 16;

}  // namespace vortane
