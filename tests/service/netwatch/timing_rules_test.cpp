// When a burst of changes is judged, and when two clocks' drift means the computer slept.

#include <gtest/gtest.h>

#include "service/netwatch/network/change_debounce.h"
#include "service/netwatch/sleep/sleep_gap.h"

namespace vortane::netwatch {
namespace {

using std::chrono::milliseconds;

TEST(ChangeDebounce, JudgesABurstOnceAfterItsQuietOrAtItsLongest) {
  ChangeDebounce debounce;
  const ChangeDebounce::Time t0{};
  EXPECT_FALSE(debounce.due());
  EXPECT_FALSE(debounce.take(t0 + milliseconds(5000)));

  // Three changes 150 ms apart, then quiet: judged 200 ms after the last.
  for (int i = 0; i < 3; ++i) debounce.changed(t0 + milliseconds(150 * i));
  EXPECT_FALSE(debounce.take(t0 + milliseconds(499)));
  EXPECT_TRUE(debounce.take(t0 + milliseconds(500)));
  EXPECT_FALSE(debounce.take(t0 + milliseconds(501)));

  // A burst that never pauses is judged 2 s after its first change.
  const ChangeDebounce::Time t1 = t0 + milliseconds(10000);
  for (int i = 0; i < 30; ++i) debounce.changed(t1 + milliseconds(100 * i));
  EXPECT_EQ(*debounce.due(), t1 + milliseconds(2000));
  EXPECT_FALSE(debounce.take(t1 + milliseconds(1999)));
  EXPECT_TRUE(debounce.take(t1 + milliseconds(2000)));
}

TEST(SleepGap, ADriftOfTwoSecondsOrMoreIsASleep) {
  const struct {
    long through;
    long awake;
    bool slept;
  } readings[] = {
      {1000, 500, false},     // the first reading only sets the base
      {16000, 15500, false},  // both ran 15 s
      {31100, 30500, false},  // 100 ms apart: the clocks' own disagreement
      {47000, 32400, true},   // 14 s more through the sleep
      {62000, 47400, false},  // the new drift is the base
      {80000, 63400, true},   // 2 s exactly
  };
  SleepGap gap;
  for (const auto& r : readings) {
    SCOPED_TRACE(r.through);
    EXPECT_EQ(gap.slept(milliseconds(r.through), milliseconds(r.awake)), r.slept);
  }
}

TEST(SleepGap, TheClocksOfThisSystemAgreeWhileAwake) {
  SleepGap gap;
  gap.slept(clockThroughSleep(), clockAwakeOnly());
  EXPECT_FALSE(gap.slept(clockThroughSleep(), clockAwakeOnly()));
  EXPECT_GT(clockThroughSleep().count(), 0);
  EXPECT_GT(clockAwakeOnly().count(), 0);
}

}  // namespace
}  // namespace vortane::netwatch
