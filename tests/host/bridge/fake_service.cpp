// Stands in for the tunnel service in the bridge's tests. Its site id argument says how it
// behaves:
//   "play:S,S,..."  reports these state messages on the UI pipe, one after the other;
//   "deaf:S,..."    the same, but ignores the stop command (it must be ended from outside);
//   "late:S,..."    the same, but listens for commands only 300 ms after it is recorded;
//   "exit:N"        ends at once with exit code N, reporting nothing and recording nothing (as
//                   a service that cannot bind the adapter driver's library does);
// anything else reports 0, or the states in VORTANE_FAKE_PLAY ("S,S,...") when a test that starts
// it through a real window sets that. Then it appends one line to "record.txt" beside itself (its
// process id, its arguments, the PIN it read from standard input and the settings after it) and
// serves its command pipe as the service does: 1 asks for the last state again, 0 reports
// stopping and stoped and ends it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pipes/pipes.h"
#include "common/pipes/state_codes.h"
#include "tools/hostsim/child_process.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

using vortane::pipes::PipeConnection;

std::atomic<std::int32_t> lastState{0};
std::atomic<bool> deaf{false};

void report(std::int32_t value, PipeConnection* kept) {
  lastState = value;
  vortane::pipes::writePipeValue(vortane::pipes::kUiPipe, value, kept);
}

std::vector<std::int32_t> statesOf(const std::string& siteId) {
  std::vector<std::int32_t> states;
  const auto colon = siteId.find(':');
  if (colon == std::string::npos) return {0};
  std::istringstream list(siteId.substr(colon + 1));
  for (std::string item; std::getline(list, item, ',');) states.push_back(std::stoi(item));
  return states;
}

void onCommand(std::int32_t value, void*) {
  if (value != 0) {
    vortane::pipes::writePipeValue(vortane::pipes::kUiPipe, lastState.load(), nullptr);
    return;
  }
  if (deaf.load()) return;
  PipeConnection kept;
  report(vortane::encodeState(vortane::ServiceState::stopping), &kept);
  report(vortane::encodeState(vortane::ServiceState::stoped), &kept);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pin;
  // The settings that follow the PIN's line, as they came.
  std::string settings;
  if (argc > 3 && std::string(argv[3]) == "-") {
    std::getline(std::cin, pin);
    for (std::string line; std::getline(std::cin, line);) settings += "[" + line + "]";
  }
  std::string siteId = argc > 2 ? argv[2] : "";
  const char* play = std::getenv("VORTANE_FAKE_PLAY");
  if (play != nullptr && siteId.find(':') == std::string::npos)
    siteId = std::string("play:") + play;
  if (siteId.rfind("exit:", 0) == 0) return std::stoi(siteId.substr(5));
  deaf = siteId.rfind("deaf:", 0) == 0;
  PipeConnection kept;
  for (const std::int32_t state : statesOf(siteId)) report(state, &kept);
  // Recorded once its states are played, so a test that waits for the record knows they are.
  {
    const std::string folder = vortane::hostsim::programDirectory();
    const std::filesystem::path self =
        std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "record.txt";
    std::ofstream record(self, std::ios::app);
    record << "pid=" << getpid() << " argc=" << argc - 1;
    for (int i = 1; i < argc; ++i) record << " [" << argv[i] << "]";
    record << " pin=" << pin << " settings=" << settings << "\n";
  }
  if (siteId.rfind("late:", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  vortane::pipes::servePipe(vortane::pipes::kCommandPipe, onCommand, nullptr);
  return 0;
}
