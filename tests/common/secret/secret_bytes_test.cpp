// Secrets in memory: kept in locked pages of their own, never copied, only moved, and wiped in
// place when told and when they go.

#include "common/secret/secret_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vortane {
namespace {

using Bytes = std::vector<std::uint8_t>;

SecretBytes secretOf(const std::string& text, std::size_t capacity = 32) {
  SecretBytes secret(capacity);
  for (const char c : text) EXPECT_TRUE(secret.push(static_cast<std::uint8_t>(c)));
  return secret;
}

// AddressSanitizer turns mlock into a call that does nothing: only an uninstrumented build can
// see its pages locked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORTANE_MLOCK_IS_A_STUB 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VORTANE_MLOCK_IS_A_STUB 1
#endif

#if !defined(_WIN32) && !defined(VORTANE_MLOCK_IS_A_STUB)
// Whether the system says the mapping that holds `address` is locked.
bool lockedMapping(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.find(" lo") != std::string::npos;
  }
  return false;
}
#endif

TEST(SecretBytes, HoldsItsBytesInLockedPagesWithATerminator) {
  const SecretBytes secret = secretOf("12345678");
  ASSERT_EQ(secret.size(), 8u);
  EXPECT_STREQ(secret.text(), "12345678");
  EXPECT_TRUE(secret.locked());
#if !defined(_WIN32) && !defined(VORTANE_MLOCK_IS_A_STUB)
  EXPECT_TRUE(lockedMapping(secret.data()));  // Windows tells only VirtualLock's own answer
#endif
}

TEST(SecretBytes, KeepsNoMoreThanItsCapacity) {
  SecretBytes secret = secretOf("1234", 4);
  EXPECT_FALSE(secret.push('5'));
  EXPECT_STREQ(secret.text(), "1234");
  secret.resize(2);
  EXPECT_STREQ(secret.text(), "12");
  secret.resize(100);
  EXPECT_EQ(secret.size(), 4u);
}

TEST(SecretBytes, AMoveTakesThePagesAndLeavesNothingBehind) {
  SecretBytes first = secretOf("12345678");
  const std::uint8_t* pages = first.data();
  SecretBytes second = std::move(first);
  EXPECT_EQ(second.data(), pages) << "moved, not copied";
  EXPECT_EQ(first.data(), nullptr);  // NOLINT: the moved-from state is what is tested
  EXPECT_EQ(first.size(), 0u);       // NOLINT
  EXPECT_STREQ(second.text(), "12345678");
  SecretBytes third = secretOf("87654321");
  third = std::move(second);
  EXPECT_STREQ(third.text(), "12345678");
}

TEST(SecretBytes, AWipeOverwritesTheBytesWhereTheyLie) {
  SecretBytes secret = secretOf("12345678");
  const std::uint8_t* bytes = secret.data();
  secret.wipe();
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(Bytes(bytes, bytes + 9), Bytes(9, 0));
  // Still usable afterwards.
  EXPECT_TRUE(secret.push('7'));
  EXPECT_STREQ(secret.text(), "7");
}

}  // namespace
}  // namespace vortane
