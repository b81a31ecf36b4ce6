// Plays the host program for a demonstration: starts the tunnel service with the given
// choices (the PIN comes from our standard input and is passed on the same way), prints every
// state it reports, asks for the state again, and stops it after the given number of seconds.
//
//   vortane-hostsim SECONDS SCAN-TYPE SITE-ID FLAG  < pin
//
// SIGTERM or SIGINT stops the service early, the same way. VORTANE_HOSTSIM_SETTINGS holds the
// user's settings for the run, "name=value" words separated by spaces, passed on after the PIN
// as the host program passes them.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/pipes/state_codes.h"
#include "tests/support/host/host_double.h"
#include "tools/hostsim/child_process.h"
#include "tools/hostsim/service_program.h"

namespace {

using std::chrono::milliseconds;
using namespace vortane;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
  stopRequested = 1;
}

// Each new report with the time it arrived, counted from the start of this program.
void printNew(testing_host::HostDouble& host, std::size_t& shown,
              std::chrono::steady_clock::time_point start) {
  const auto values = host.values();
  const auto arrivals = host.arrivals();
  for (; shown < values.size(); ++shown) {
    const DecodedState decoded = decodeState(values[shown]);
    const std::string_view name =
        decoded.verdict == DecodedState::Verdict::badState ? "?" : stateName(decoded.state);
    const auto at = std::chrono::duration_cast<milliseconds>(arrivals[shown] - start).count();
    std::printf("state %lld %.*s, error %lld (at %lld ms)\n",
                static_cast<long long>(decoded.stateNumber), static_cast<int>(name.size()),
                name.data(), static_cast<long long>(decoded.errorNumber),
                static_cast<long long>(at));
  }
  std::fflush(stdout);
}

// The PIN's line, then one line for each setting.
std::string serviceInput(const std::string& pin) {
  std::string input = pin + "\n";
  const char* settings = std::getenv("VORTANE_HOSTSIM_SETTINGS");
  std::istringstream words(settings != nullptr ? settings : "");
  for (std::string word; words >> word;) input += word + "\n";
  return input;
}

bool isStoped(std::int32_t message) {
  const DecodedState decoded = decodeState(message);
  return decoded.verdict != DecodedState::Verdict::badState &&
         decoded.state == ServiceState::stoped;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SECONDS SCAN-TYPE SITE-ID FLAG < pin\n", argv[0]);
    return 2;
  }
  std::string pin;
  std::getline(std::cin, pin);
  const auto start = std::chrono::steady_clock::now();
  std::signal(SIGTERM, requestStop);
  std::signal(SIGINT, requestStop);
  testing_host::HostDouble host;
  hostsim::ChildProcess service(hostsim::serviceProgramPath(), {argv[2], argv[3], "-", argv[4]},
                                serviceInput(pin));
  if (!service.started()) {
    std::fprintf(stderr, "cannot start %s\n", hostsim::serviceProgramPath().c_str());
    return 1;
  }
  std::size_t shown = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[1]));
  while (std::chrono::steady_clock::now() < until && stopRequested == 0 &&
         !service.wait(milliseconds(100))) {
    printNew(host, shown, start);
  }
  std::optional<std::chrono::steady_clock::time_point> stopAsked;
  if (!service.wait(milliseconds(0))) {
    std::printf("asking for the state again, then stopping\n");
    testing_host::sendCommand(1, milliseconds(2000));
    host.waitForValues(shown + 1, milliseconds(2000));
    printNew(host, shown, start);
    stopAsked = std::chrono::steady_clock::now();
    testing_host::sendCommand(0, milliseconds(2000));
  }
  const auto status = service.wait(milliseconds(10000));
  if (stopAsked) {
    // From the stop command to the process's end: the goodbye sent and everything taken down.
    std::printf("stopped in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(
                                           std::chrono::steady_clock::now() - *stopAsked)
                                           .count()));
  }
  // The last report may still be on its way through the pipe when the process is gone.
  const auto last = std::chrono::steady_clock::now() + milliseconds(2000);
  for (auto values = host.values();
       (values.empty() || !isStoped(values.back())) && std::chrono::steady_clock::now() < last;) {
    values = host.waitForValues(values.size() + 1, milliseconds(100));
  }
  printNew(host, shown, start);
  std::printf("service ended with exit code %d\n", status.value_or(-1));
  return status == 0 ? 0 : 1;
}
