// The reference peer's bound on failed exchanges: five per source address within a minute, then
// that source is refused until its oldest failure is a minute old; other sources are untouched.

#include <gtest/gtest.h>

#include "tools/testpeer/failure_limit.h"

namespace vortane::testpeer {
namespace {

using std::chrono::seconds;

TEST(FailureLimit, FiveFailuresAMinuteFromOneSourceThenRefusedUntilTheOldestAges) {
  FailureLimit limit;
  const auto start = FailureLimit::Clock::time_point{} + seconds(1000);
  for (int n = 1; n <= FailureLimit::kFailuresPerMinute; ++n) {
    ASSERT_TRUE(limit.allows("192.0.2.7", start + seconds(n)));
    EXPECT_EQ(limit.noteFailure("192.0.2.7", start + seconds(n)), n);
  }
  const struct {
    const char* source;
    seconds at;
    bool allowed;
  } cases[] = {
      {"192.0.2.7", seconds(6), false},
      {"192.0.2.7", seconds(60), false},  // the first failure is 59 s old
      {"192.0.2.8", seconds(6), true},    // another source
      {"192.0.2.7", seconds(61), true},   // the first failure is a minute old
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " at " + std::to_string(c.at.count()) + " s");
    EXPECT_EQ(limit.allows(c.source, start + c.at), c.allowed);
  }
  // Only the failures of the last minute count.
  EXPECT_EQ(limit.noteFailure("192.0.2.7", start + seconds(61)), FailureLimit::kFailuresPerMinute);
  EXPECT_FALSE(limit.allows("192.0.2.7", start + seconds(61)));
  EXPECT_TRUE(limit.allows("192.0.2.7", start + seconds(200)));
}

}  // namespace
}  // namespace vortane::testpeer
