#include "service/discovery/oneshot_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace vortane {
namespace {

using std::chrono::milliseconds;

TEST(OneShotTimer, FiresOnceAfterItsDelay) {
  OneShotTimer timer;
  auto fired = std::make_shared<std::atomic<int>>(0);
  const auto armedAt = std::chrono::steady_clock::now();
  std::promise<std::chrono::steady_clock::time_point> firstShot;
  timer.arm(milliseconds(200), [fired, &firstShot] {
    if (++*fired == 1) firstShot.set_value(std::chrono::steady_clock::now());
  });
  auto shot = firstShot.get_future();
  ASSERT_EQ(shot.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(shot.get() - armedAt, milliseconds(200));
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_EQ(fired->load(), 1);
}

TEST(OneShotTimer, CancelledOrReplacedShotsNeverFire) {
  auto fired = std::make_shared<std::atomic<int>>(0);
  {
    OneShotTimer timer;
    timer.arm(milliseconds(100), [fired] { *fired += 1; });
    EXPECT_TRUE(timer.armed());
    EXPECT_TRUE(timer.cancel());
    EXPECT_FALSE(timer.cancel());
    timer.arm(milliseconds(100), [fired] { *fired += 10; });
    timer.arm(milliseconds(100), [fired] { *fired += 100; });
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(fired->load(), 100);
    timer.arm(milliseconds(100), [fired] { *fired += 1000; });
  }  // destroying the timer cancels it
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(fired->load(), 100);
}

TEST(OneShotTimer, CallbackMayCancelItsOwnTimer) {
  OneShotTimer timer;
  std::promise<bool> result;
  timer.arm(milliseconds(10), [&] { result.set_value(timer.cancel()); });
  auto cancelled = result.get_future();
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(cancelled.get());
  EXPECT_FALSE(timer.armed());
}

}  // namespace
}  // namespace vortane
