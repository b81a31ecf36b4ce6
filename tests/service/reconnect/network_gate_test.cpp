// When the next attempt to make a lost tunnel again is due, in time the test keeps: at once after
// a loss, then after the schedule's waits; never while the network is gone or the computer
// sleeps, and at once when either is over or the network changes; never after the run ended.

#include "service/reconnect/network_gate.h"

#include <gtest/gtest.h>

namespace vortane {
namespace {

using std::chrono::milliseconds;
using Time = NetworkGate::Time;

const Time kStart = Time() + std::chrono::hours(1);

TEST(NetworkGate, NothingIsDueBeforeALoss) {
  NetworkGate gate(1);
  EXPECT_FALSE(gate.nextAttempt());
  gate.changed(kStart);
  gate.setUsable(false, kStart);
  gate.setUsable(true, kStart);
  EXPECT_FALSE(gate.nextAttempt());
}

TEST(NetworkGate, ALossIsTriedAtOnceThenAfterTheSchedulesWaits) {
  NetworkGate gate(7);
  gate.lost(kStart);
  ASSERT_EQ(gate.nextAttempt(), kStart);
  Time now = kStart;
  for (const long baseMs : {1000L, 2000L, 4000L, 8000L, 16000L, 30000L, 30000L}) {
    SCOPED_TRACE(baseMs);
    gate.attemptStarted();
    EXPECT_FALSE(gate.nextAttempt()) << "nothing is due while an attempt runs";
    gate.attemptFailed(now);
    const auto due = gate.nextAttempt();
    ASSERT_TRUE(due);
    EXPECT_GE(*due - now, milliseconds(baseMs * 8 / 10));
    EXPECT_LE(*due - now, milliseconds(baseMs * 12 / 10));
    now = *due;
  }
  EXPECT_EQ(gate.attempts(), 7);
  // A session runs again: nothing more is due; the next loss starts over at once.
  gate.attemptStarted();
  gate.up();
  EXPECT_FALSE(gate.nextAttempt());
  gate.lost(now);
  EXPECT_EQ(gate.nextAttempt(), now);
  EXPECT_EQ(gate.attempts(), 0);
}

TEST(NetworkGate, NoNetworkOrSleepHoldsTheAttemptAndItsReturnStartsOneAtOnce) {
  const struct {
    const char* cause;
    void (*close)(NetworkGate&, Time);
    void (*reopen)(NetworkGate&, Time);
  } cases[] = {
      {"no network", [](NetworkGate& g, Time t) { g.setUsable(false, t); },
       [](NetworkGate& g, Time t) { g.setUsable(true, t); }},
      {"asleep", [](NetworkGate& g, Time t) { g.setAsleep(true, t); },
       [](NetworkGate& g, Time t) { g.setAsleep(false, t); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    NetworkGate gate(3);
    // Even the first attempt, due at once, waits; so do changes while it is closed.
    c.close(gate, kStart);
    gate.lost(kStart);
    gate.changed(kStart + milliseconds(10));
    EXPECT_FALSE(gate.open());
    EXPECT_FALSE(gate.nextAttempt());
    c.reopen(gate, kStart + std::chrono::minutes(5));
    ASSERT_TRUE(gate.nextAttempt());
    EXPECT_LE(*gate.nextAttempt(), kStart + std::chrono::minutes(5));
    // Closed in the middle of a long wait: the return starts the attempt, whatever was left.
    for (int i = 0; i < 8; ++i) {
      gate.attemptStarted();
      gate.attemptFailed(kStart);
    }
    ASSERT_GT(*gate.nextAttempt(), kStart + std::chrono::seconds(20));
    c.close(gate, kStart + std::chrono::seconds(1));
    EXPECT_FALSE(gate.nextAttempt());
    c.reopen(gate, kStart + std::chrono::seconds(2));
    EXPECT_EQ(gate.nextAttempt(), kStart + std::chrono::seconds(2));
  }
}

TEST(NetworkGate, AChangeWhileWaitingMakesTheAttemptDueAtOnce) {
  NetworkGate gate(5);
  gate.lost(kStart);
  gate.attemptStarted();
  gate.attemptFailed(kStart);
  gate.attemptStarted();
  // A change during an attempt is old news by the time it has failed.
  gate.changed(kStart + milliseconds(100));
  gate.attemptFailed(kStart + milliseconds(200));
  ASSERT_GT(*gate.nextAttempt(), kStart + milliseconds(1500));
  gate.changed(kStart + milliseconds(300));
  EXPECT_EQ(gate.nextAttempt(), kStart + milliseconds(300));
}

TEST(NetworkGate, TheRunsEndWinsOverALossSeenAtTheSameMoment) {
  for (const bool lossFirst : {true, false}) {
    SCOPED_TRACE(lossFirst ? "loss, then the end" : "the end, then the loss");
    NetworkGate gate(9);
    if (lossFirst) gate.lost(kStart);
    gate.over();
    if (!lossFirst) gate.lost(kStart);
    EXPECT_TRUE(gate.ended());
    EXPECT_FALSE(gate.nextAttempt());
    gate.changed(kStart);
    gate.attemptFailed(kStart);
    EXPECT_FALSE(gate.nextAttempt());
  }
}

}  // namespace
}  // namespace vortane
