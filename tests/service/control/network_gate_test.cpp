// The reconnect loop's wait between attempts: it lasts the schedule's delay while the network is
// there, ends early on a change, and lasts as long as the network is gone or the computer
// sleeps, ending the moment either is over.

#include "service/control/network_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vortane {
namespace {

using std::chrono::milliseconds;

// Runs one wait on a thread of its own; `done` says whether it has returned.
class Waiter {
 public:
  Waiter(NetworkGate& gate, milliseconds delay)
      : thread_([this, &gate, delay] {
          gate.waitForAttempt(delay);
          done_ = true;
        }) {}
  ~Waiter() { thread_.join(); }
  bool done() const { return done_; }
  // Whether the wait is still on after a while (it must never end by itself in these cases).
  bool stillWaiting() {
    std::this_thread::sleep_for(milliseconds(300));
    return !done_;
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

constexpr milliseconds kHour{3600 * 1000};

TEST(NetworkGate, WaitsTheDelayWhileTheNetworkIsThere) {
  NetworkGate gate;
  gate.waitForAttempt(milliseconds(20));  // returns by itself: nothing to wake it
  EXPECT_TRUE(gate.open());
}

TEST(NetworkGate, AChangeEndsTheWaitAtOnce) {
  NetworkGate gate;
  Waiter waiter(gate, kHour);
  EXPECT_TRUE(waiter.stillWaiting());
  gate.changed();
}

TEST(NetworkGate, NoNetworkOrSleepHoldsTheAttemptUntilTheyAreOver) {
  const struct {
    const char* cause;
    void (*close)(NetworkGate&);
    void (*reopen)(NetworkGate&);
  } cases[] = {
      {"no network", [](NetworkGate& g) { g.setUsable(false); },
       [](NetworkGate& g) { g.setUsable(true); }},
      {"asleep", [](NetworkGate& g) { g.setAsleep(true); },
       [](NetworkGate& g) { g.setAsleep(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    NetworkGate gate;
    c.close(gate);
    EXPECT_FALSE(gate.open());
    {
      // Even the first attempt, due at once, waits; so do changes while it is closed.
      Waiter waiter(gate, milliseconds(0));
      gate.changed();
      EXPECT_TRUE(waiter.stillWaiting());
      c.reopen(gate);
    }
    {
      // Closed in the middle of a long wait: the return starts the attempt.
      Waiter waiter(gate, kHour);
      c.close(gate);
      EXPECT_TRUE(waiter.stillWaiting());
      c.reopen(gate);
    }
  }
}

}  // namespace
}  // namespace vortane
