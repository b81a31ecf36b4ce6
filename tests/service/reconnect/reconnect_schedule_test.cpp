// When a lost tunnel is tried again: at once, then doubling waits from 1 s up to 16 s, then
// every 30 s, each within a fifth of its base either way, and not all alike.

#include "service/reconnect/reconnect_schedule.h"

#include <gtest/gtest.h>

#include <set>

namespace vortane {
namespace {

TEST(ReconnectSchedule, DoublesToThirtySecondsWithJitter) {
  const struct {
    int attempt;
    long baseMs;
  } cases[] = {{0, 0},    {1, 1000},  {2, 2000},  {3, 4000},
               {4, 8000}, {5, 16000}, {6, 30000}, {50, 30000}};
  std::mt19937 random(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt);
    std::set<long> seen;
    for (int draw = 0; draw < 200; ++draw) {
      const long waited = reconnectDelay(c.attempt, random).count();
      EXPECT_GE(waited, c.baseMs * 8 / 10);
      EXPECT_LE(waited, c.baseMs * 12 / 10);
      seen.insert(waited);
    }
    // Clients that lost one gateway together do not come back in step.
    EXPECT_GT(seen.size(), c.baseMs == 0 ? 0u : 50u);
  }
}

}  // namespace
}  // namespace vortane
