#pragma once

// Bytes as lowercase hexadecimal text and back: any byte a peer chose fits one plain word.

#include <optional>
#include <string>
#include <string_view>

namespace vortane::text {

std::string hexText(std::string_view bytes);
// None when `hex` has an odd length or a character that is no hexadecimal digit.
std::optional<std::string> bytesOfHex(std::string_view hex);

}  // namespace vortane::text
