// The checksum sum read eight bytes at a time against the word-by-word definition, over every
// length and alignment that matters, and the worked example of its RFC.

#include "service/tunnel/adapter/ones_sum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vortane {
namespace {

std::uint64_t byWords(const std::uint8_t* data, int length, std::uint64_t sum) {
  int i = 0;
  for (; i + 1 < length; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
  if (i < length) sum += std::uint32_t{data[i]} << 8;
  return sum;
}

std::uint32_t folded(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint32_t>(sum);
}

TEST(OnesSum, TheWorkedExampleOfRfc1071) {
  const std::uint8_t bytes[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(folded(sumWords(bytes, 8)), 0xddf2u);
}

TEST(OnesSum, FoldsAsTheWordByWordSumForEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> buffer(1600);
  for (int round = 0; round < 4; ++round) {
    // Random bytes, then all ones: the sum then lands on ones' complement zero.
    for (std::uint8_t& byte : buffer) {
      byte = round == 3 ? 0xff : static_cast<std::uint8_t>(random());
    }
    for (int offset = 0; offset < 8; ++offset) {
      for (int length = 0; length <= 80; ++length) {
        for (const std::uint64_t start : {0ull, 0x1234ull, 0xffffull, 0x2fffdull}) {
          ASSERT_EQ(folded(sumWords(buffer.data() + offset, length, start)),
                    folded(byWords(buffer.data() + offset, length, start)))
              << "offset " << offset << ", length " << length << ", start " << start;
        }
      }
    }
    const int whole = static_cast<int>(buffer.size()) - 1;
    EXPECT_EQ(folded(sumWords(buffer.data() + 1, whole, 6)),
              folded(byWords(buffer.data() + 1, whole, 6)));
  }
}

}  // namespace
}  // namespace vortane
