// The report routine in this process: it must never report `stoped` here, which would end
// the test program.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/pipes/state_codes.h"
#include "service/control/lifecycle.h"
#include "service/control/service_values.h"
#include "tools/hostsim/host_double.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kArrival{5000};
constexpr milliseconds kQuiet{300};

TEST(ReportState, EachChangeIsOneMessageInOrderFromAnyThread) {
  using enum ServiceState;
  hostsim::HostDouble host;
  reportState(discovering);
  reportState(discovering);
  reportState(discovering,
              ServiceErrorCode::controlFailed);  // same state: nothing, whatever the error
  EXPECT_EQ(currentState(), discovering);

  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { reportState(configing); });
  for (std::thread& thread : threads) thread.join();
  reportState(choosing);
  reportState(starting);

  const std::vector<std::int32_t> expected = {encodeState(discovering), encodeState(configing),
                                              encodeState(choosing), encodeState(starting)};
  EXPECT_EQ(host.waitForValues(expected.size(), kArrival), expected);
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(host.values(), expected);

  // Asked again, the service answers with its state alone on a connection of its own.
  onCommand(7, nullptr);
  onCommand(1, nullptr);
  std::vector<std::int32_t> asked = expected;
  asked.insert(asked.end(), 2, encodeState(starting));
  EXPECT_EQ(host.waitForValues(6, kArrival), asked);
  // Ends the host's reader of the kept connection before the host goes away.
  serviceValues().uiPipeHandle.close();
}

}  // namespace
}  // namespace vortane
