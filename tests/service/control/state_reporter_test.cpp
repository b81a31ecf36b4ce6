// How the run publishes its state: one message per change, in order, from any thread; after
// `stopping` only `stoped`, and after `stoped` nothing at all.

#include "service/control/state_reporter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/pipes/state_codes.h"
#include "tests/support/host/host_double.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using enum ServiceState;

constexpr milliseconds kArrival{5000};
constexpr milliseconds kQuiet{300};

TEST(StateReporter, EachChangeIsOneMessageInOrderFromAnyThread) {
  testing_host::HostDouble host;
  {
    StateReporter reporter;
    EXPECT_TRUE(reporter.report(discovering, ServiceErrorCode::none));
    EXPECT_FALSE(reporter.report(discovering, ServiceErrorCode::none));
    // The same state: nothing, whatever the error.
    EXPECT_FALSE(reporter.report(discovering, ServiceErrorCode::controlFailed));
    EXPECT_EQ(reporter.current(), discovering);

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] { reporter.report(configing, ServiceErrorCode::none); });
    }
    for (std::thread& thread : threads) thread.join();
    reporter.report(choosing, ServiceErrorCode::none);
    reporter.report(starting, ServiceErrorCode::none);

    const std::vector<std::int32_t> expected = {encodeState(discovering), encodeState(configing),
                                                encodeState(choosing), encodeState(starting)};
    EXPECT_EQ(host.waitForValues(expected.size(), kArrival), expected);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(host.values(), expected);

    // Asked again, the service answers with its state alone on a connection of its own.
    reporter.reportAgain();
    reporter.reportAgain();
    std::vector<std::int32_t> asked = expected;
    asked.insert(asked.end(), 2, encodeState(starting));
    EXPECT_EQ(host.waitForValues(6, kArrival), asked);
  }  // the reporter's kept connection closes before the host goes
}

TEST(StateReporter, AfterStoppingOnlyStopedAndAfterStopedNothing) {
  testing_host::HostDouble host;
  {
    StateReporter reporter;
    reporter.report(started, ServiceErrorCode::none);
    EXPECT_TRUE(reporter.report(stopping, ServiceErrorCode::none));
    // A session lost at the moment of the user's stop, a set-up still winding down: dropped.
    EXPECT_FALSE(reporter.report(discovering, ServiceErrorCode::connectionLost));
    EXPECT_FALSE(reporter.report(starting, ServiceErrorCode::none));
    EXPECT_FALSE(reporter.ended());
    EXPECT_TRUE(reporter.report(stoped, ServiceErrorCode::none));
    EXPECT_TRUE(reporter.ended());
    EXPECT_FALSE(reporter.report(discovering, ServiceErrorCode::none));
    EXPECT_FALSE(reporter.report(stoped, ServiceErrorCode::controlFailed));
    EXPECT_EQ(reporter.current(), stoped);
    const std::vector<std::int32_t> expected = {encodeState(started), encodeState(stopping),
                                                encodeState(stoped)};
    EXPECT_EQ(host.waitForValues(expected.size(), kArrival), expected);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(host.values(), expected);
  }
}

TEST(StateReporter, AFailureEndsTheRunWithItsCode) {
  testing_host::HostDouble host;
  {
    StateReporter reporter;
    reporter.report(configing, ServiceErrorCode::none);
    EXPECT_TRUE(reporter.report(stoped, ServiceErrorCode::controlFailed));
    EXPECT_TRUE(reporter.ended());
    EXPECT_EQ(host.waitForValues(2, kArrival),
              (std::vector<std::int32_t>{encodeState(configing), 262}));
  }
}

}  // namespace
}  // namespace vortane
