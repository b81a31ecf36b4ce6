// Plays the host program against the real service program: serves the UI pipe, starts the
// service with a command line, reads its reports and sends it commands.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/pipes/state_codes.h"
#include "tests/support/host/host_double.h"
#include "tools/hostsim/child_process.h"
#include "tools/hostsim/service_program.h"

namespace vortane {
namespace {

using hostsim::ChildProcess;
using std::chrono::milliseconds;
using testing_host::HostDouble;
using Values = std::vector<std::int32_t>;
using enum ServiceState;

constexpr milliseconds kArrival{10000};
constexpr milliseconds kExit{10000};
constexpr milliseconds kQuiet{500};
constexpr int kFailedExit = 255;  // -1 as a parent sees it

ChildProcess startService(const std::vector<std::string>& arguments,
                          const std::string& input = {}) {
  return ChildProcess(hostsim::serviceProgramPath(), arguments, input);
}

TEST(ServiceRun, WrongArgumentCountFailsWithoutReporting) {
  const std::vector<std::vector<std::string>> lines = {
      {"3", ".use1", "12345678"},
      {"3", ".use1", "12345678", "0", "extra"},
  };
  for (const auto& line : lines) {
    HostDouble host;
    ChildProcess service = startService(line);
    ASSERT_TRUE(service.started());
    EXPECT_EQ(service.wait(kExit), kFailedExit);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_TRUE(host.values().empty());
  }
}

TEST(ServiceRun, UnknownScanTypeReportsDiscoveringThenStoped) {
  for (const char* scanType : {"0", "4", "x"}) {
    HostDouble host;
    ChildProcess service = startService({scanType, ".use1", "12345678", "0"});
    EXPECT_EQ(service.wait(kExit), 0) << scanType;
    EXPECT_EQ(host.waitForValues(2, kArrival),
              (Values{encodeState(discovering), encodeState(stoped)}))
        << scanType;
  }
}

TEST(ServiceRun, StopWhileDiscoveringReportsStoppingThenStoped) {
  HostDouble host;
  ChildProcess service = startService({"3", ".use1", "-", "0"}, "12345678\n");
  ASSERT_EQ(host.waitForValues(1, kArrival), (Values{encodeState(discovering)}));
  ASSERT_EQ(testing_host::sendCommand(0, kArrival), 1);
  EXPECT_EQ(service.wait(kExit), 0);
  EXPECT_EQ(host.waitForValues(3, kArrival),
            (Values{encodeState(discovering), encodeState(stopping), encodeState(stoped)}));
}

TEST(ServiceRun, AnyNonzeroCommandAsksForTheStateAgain) {
  HostDouble host;
  ChildProcess service = startService({"3", ".euc1", "12345678", "0"});
  ASSERT_EQ(host.waitForValues(1, kArrival), (Values{encodeState(discovering)}));
  ASSERT_EQ(testing_host::sendCommand(1, kArrival), 1);
  ASSERT_EQ(host.waitForValues(2, kArrival).size(), 2u);
  ASSERT_EQ(testing_host::sendCommand(7, kArrival), 1);
  ASSERT_EQ(testing_host::sendCommand(-5, kArrival), 1);
  EXPECT_EQ(host.waitForValues(4, kArrival),
            (Values{encodeState(discovering), encodeState(discovering), encodeState(discovering),
                    encodeState(discovering)}));
  ASSERT_EQ(testing_host::sendCommand(0, kArrival), 1);
  EXPECT_EQ(service.wait(kExit), 0);
}

TEST(ServiceRun, KeepsRunningWithoutTheHostAndReportsOnceItAppears) {
  ChildProcess service = startService({"3", ".use1", "12345678", "0"});
  // The command pipe answering shows the service is past its first, lost, report.
  ASSERT_EQ(testing_host::sendCommand(1, kArrival), 1);
  EXPECT_FALSE(service.wait(kQuiet)) << "the service must not end for lack of a host";
  HostDouble host;
  ASSERT_EQ(testing_host::sendCommand(1, kArrival), 1);
  EXPECT_EQ(host.waitForValues(1, kArrival), (Values{encodeState(discovering)}));
  ASSERT_EQ(testing_host::sendCommand(0, kArrival), 1);
  EXPECT_EQ(service.wait(kExit), 0);
  EXPECT_EQ(host.waitForValues(3, kArrival),
            (Values{encodeState(discovering), encodeState(stopping), encodeState(stoped)}));
}

TEST(ServiceRun, StaysDiscoveringPastTheFallbackLookup) {
  HostDouble host;
  ChildProcess service = startService({"3", ".use1", "12345678", "0"});
  ASSERT_EQ(host.waitForValues(1, kArrival), (Values{encodeState(discovering)}));
  // The fallback lookup runs once after 5 s; without a gateway the run goes on discovering.
  EXPECT_FALSE(service.wait(milliseconds(6500)));
  ASSERT_EQ(testing_host::sendCommand(1, kArrival), 1);
  EXPECT_EQ(host.waitForValues(2, kArrival),
            (Values{encodeState(discovering), encodeState(discovering)}));
  ASSERT_EQ(testing_host::sendCommand(0, kArrival), 1);
  EXPECT_EQ(service.wait(kExit), 0);
  EXPECT_EQ(host.waitForValues(4, kArrival),
            (Values{encodeState(discovering), encodeState(discovering), encodeState(stopping),
                    encodeState(stoped)}));
}

}  // namespace
}  // namespace vortane
