#pragma once

// The Internet checksum's ones' complement sum over big-endian 16-bit words (RFC 1071), added to
// `sum` and not yet folded. It reads eight bytes at a time in the machine's own order: the folded
// sum of byte-swapped words is the byte-swapped folded sum, and 2^16 counts as 1 once folded.

#include <bit>
#include <cstdint>
#include <cstring>

namespace vortane {

inline std::uint64_t sumWords(const std::uint8_t* data, int length, std::uint64_t sum = 0) {
  std::uint64_t native = 0;
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, data + i, sizeof(eight));
    native += (eight & 0xffffffffu) + (eight >> 32);
  }
  for (; i + 2 <= length; i += 2) {
    std::uint16_t two;
    std::memcpy(&two, data + i, sizeof(two));
    native += two;
  }
  if (i < length) {
    // The odd last byte is the high half of a word whose low half is zero.
    const std::uint8_t last[2] = {data[i], 0};
    std::uint16_t two;
    std::memcpy(&two, last, sizeof(two));
    native += two;
  }
  while (native >> 16) native = (native & 0xffff) + (native >> 16);
  if constexpr (std::endian::native == std::endian::little) {
    native = ((native & 0xff) << 8) | (native >> 8);
  }
  return sum + native;
}

}  // namespace vortane
