// The quick tries' pace: about once a second from start to start, brought forward by the
// network's moves but never closer than three quarters of a second, however often it moves.

#include "service/reconnect/quick_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace vortane {
namespace {

using std::chrono::milliseconds;
using Time = QuickPace::Time;

const Time kStart = Time() + std::chrono::hours(1);

TEST(QuickPace, TriesComeAboutOnceASecondFromStartToStart) {
  QuickPace pace(7);
  pace.begin(kStart);
  EXPECT_EQ(pace.due(), kStart) << "the first at the loss";
  Time start = pace.due();
  milliseconds total{0};
  for (int i = 0; i < 200; ++i) {
    pace.started(start);
    const auto wait = std::chrono::duration_cast<milliseconds>(pace.due() - start);
    EXPECT_GE(wait, milliseconds(750));
    EXPECT_LE(wait, milliseconds(1250));
    total += wait;
    start = pace.due();
  }
  EXPECT_NEAR(static_cast<double>(total.count()) / 200, 1000, 60);
}

TEST(QuickPace, TheNetworksMoveBringsTheNextTryForwardButNotTooClose) {
  struct Case {
    const char* what;
    milliseconds movedAfterStart;
    milliseconds dueAfterStart;
  } cases[] = {
      {"long after the last try: at once", milliseconds(1000), milliseconds(1000)},
      {"just after the last try: three quarters after it", milliseconds(100), milliseconds(750)},
      {"right at the last try: three quarters after it", milliseconds(0), milliseconds(750)},
  };
  for (const Case& c : cases) {
    QuickPace pace(3);
    pace.started(kStart);
    const Time paced = pace.due();
    pace.networkMoved(kStart + c.movedAfterStart);
    EXPECT_EQ(pace.due(), std::min(paced, kStart + c.dueAfterStart)) << c.what;
  }
}

TEST(QuickPace, AStormOfNetworkMovesStillLeavesThreeQuartersOfASecondBetweenTries) {
  QuickPace pace(11);
  pace.begin(kStart);
  std::vector<Time> tries;
  // Every 50 ms the network moves; a try starts whenever one is due.
  for (Time now = kStart; now < kStart + std::chrono::seconds(30); now += milliseconds(50)) {
    pace.networkMoved(now);
    if (now >= pace.due()) {
      tries.push_back(now);
      pace.started(now);
    }
  }
  ASSERT_GE(tries.size(), 30u);
  for (std::size_t i = 1; i < tries.size(); ++i) {
    EXPECT_GE(tries[i] - tries[i - 1], milliseconds(750)) << i;
  }
}

}  // namespace
}  // namespace vortane
