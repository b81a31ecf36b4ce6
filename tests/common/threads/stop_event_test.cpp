// The stop and the wake-ups that waits sleep on: one wait on several handles ends with the first
// that is ready, the stop stays fired for every later wait, a wake-up holds until cleared, and a
// wait with nothing ready ends at its deadline.

#include "common/threads/stop_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/threads/wait_handles.h"
#include "common/threads/wake_event.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(WaitHandles, TheFirstReadyHandleEndsTheWaitAndNothingReadyWaitsOutTheDeadline) {
  StopEvent stop;
  WakeEvent wake;
  const std::intptr_t handles[2] = {stop.handle(), wake.handle()};
  const auto begin = Clock::now();
  EXPECT_EQ(waitForAny(handles, 2, begin + milliseconds(50)), -1);
  EXPECT_GE(Clock::now() - begin, milliseconds(50));

  wake.signal();
  wake.signal();
  EXPECT_EQ(waitForAny(handles, 2, Clock::now() + milliseconds(1000)), 1);
  EXPECT_EQ(waitForAny(handles, 2, Clock::now() + milliseconds(1000)), 1) << "until cleared";
  wake.clear();
  EXPECT_EQ(waitForAny(handles, 2, Clock::now()), -1) << "two signals wake once";

  // From another thread, into a wait without a deadline.
  std::thread firing([&stop] {
    std::this_thread::sleep_for(milliseconds(20));
    stop.fire();
  });
  EXPECT_EQ(waitForAny(handles, 2, std::nullopt), 0);
  firing.join();
  EXPECT_TRUE(stop.fired());
  stop.fire();  // again: nothing changes
  EXPECT_EQ(waitForAny(handles, 2, std::nullopt), 0) << "a stop stays fired";
  EXPECT_TRUE(stop.waitFor(milliseconds(0)));
}

TEST(StopEvent, AWaitEndsAtItsDeadlineUnlessFiredFirst) {
  StopEvent stop;
  const auto begin = Clock::now();
  EXPECT_FALSE(stop.waitFor(milliseconds(30)));
  EXPECT_GE(Clock::now() - begin, milliseconds(30));
  std::thread firing([&stop] { stop.fire(); });
  EXPECT_TRUE(stop.waitUntil(std::nullopt));
  firing.join();
}

}  // namespace
}  // namespace vortane
