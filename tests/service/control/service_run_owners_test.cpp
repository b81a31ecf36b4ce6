// The run as main makes it, in this process with this computer's tunnel facilities faked: a
// start followed at once by the stop reports discovering, stopping and stoped, leaves no
// adapter, no rules and no thread behind; a scan type that names no provider ends the run by
// itself, and its stop adds nothing.

#include "service/control/service_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "common/pipes/state_codes.h"
#include "tests/support/fake_tunnel_system.h"
#include "tests/support/host/host_double.h"
#include "tests/support/thread_count.h"

namespace vortane {
namespace {

using Values = std::vector<std::int32_t>;
using enum ServiceState;

// How long a report may take to arrive, threads to end, and a quiet time to show nothing more.
constexpr std::chrono::milliseconds kArrival{5000}, kSettle{5000}, kQuiet{300};

ServiceArguments argumentsFor(int scanType) {
  ServiceArguments arguments{scanType, ".use1", SecretBytes(16), false};
  for (const char c : std::string("12345678")) arguments.pin.push(static_cast<std::uint8_t>(c));
  return arguments;
}

class ServiceRunOwners : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // No system bus and so no avahi-daemon: the local network is not looked at for real.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vortane-test-bus", 1);
#endif
  }
};

TEST_F(ServiceRunOwners, StartFollowedAtOnceByStopLeavesNothingBehind) {
  const auto idle = testing_support::threadCount();
  for (const int scanType : {3, 2, 1}) {
    SCOPED_TRACE(scanType);
    testing_tunnel::FakeTunnelSystem system;
    {
      testing_host::HostDouble host;
      {
        auto arguments = argumentsFor(scanType);
        ServiceRun run(system, arguments);
        ASSERT_TRUE(run.start());
        EXPECT_FALSE(run.ended());
        EXPECT_EQ(run.stop(), 0);
        EXPECT_TRUE(run.ended());
        EXPECT_EQ(run.stop(), 0);  // a second stop changes nothing
      }
      EXPECT_EQ(host.waitForValues(3, kArrival),
                (Values{encodeState(discovering), encodeState(stopping), encodeState(stoped)}));
      std::this_thread::sleep_for(kQuiet);
      EXPECT_EQ(host.values().size(), 3u);
    }
    EXPECT_EQ(system.adaptersMade, 0);
    EXPECT_EQ(system.rulesAlive, 0);
    // With the host gone too (its readers end as their connections close), nothing runs.
    if (idle) {
      EXPECT_EQ(testing_support::threadCountSettlingAt(*idle, kSettle), idle);
    }
  }
}

TEST_F(ServiceRunOwners, AScanTypeThatNamesNoProviderEndsTheRunByItself) {
  testing_host::HostDouble host;
  testing_tunnel::FakeTunnelSystem system;
  {
    auto arguments = argumentsFor(4);
    ServiceRun run(system, arguments);
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(run.stop(), 0);
  }
  EXPECT_EQ(host.waitForValues(2, kArrival),
            (Values{encodeState(discovering), encodeState(stoped)}));
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(host.values().size(), 2u);
}

TEST_F(ServiceRunOwners, ARunThatNeverStartedReportsNothing) {
  testing_host::HostDouble host;
  testing_tunnel::FakeTunnelSystem system;
  {
    auto arguments = argumentsFor(3);
    ServiceRun run(system, arguments);
    ASSERT_TRUE(run.start());
    EXPECT_FALSE(run.start());  // one run, one start
    EXPECT_EQ(run.stop(), 0);
  }
  {
    auto arguments = argumentsFor(3);
    const ServiceRun never(system, arguments);
    EXPECT_TRUE(arguments.pin.empty()) << "hashed and wiped as the run is made";
  }
  EXPECT_EQ(host.waitForValues(3, kArrival).size(), 3u);
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(host.values().size(), 3u);
}

}  // namespace
}  // namespace vortane
