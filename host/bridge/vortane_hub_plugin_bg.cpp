#include "host/bridge/vortane_hub_plugin_bg.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/pipes/state_codes.h"
#include "host/bridge/service_process.h"

namespace vortane::bridge {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kProbeDelay{100};
// Long enough for a service on a busy machine to reach the point where it reports.
constexpr milliseconds kStartWatch{10000};
constexpr milliseconds kStopPoll{10};
constexpr int kStopPolls = 100;
constexpr milliseconds kSelfWriteRetry{10};
// Closing the window must end the program even when our own server is gone.
constexpr milliseconds kSelfWriteLimit{2000};
constexpr std::int32_t kStopServer = -1;
constexpr std::int32_t kStopCommand = 0;
constexpr std::int32_t kReportAgain = 1;

}  // namespace

VortaneHubPluginBG::VortaneHubPluginBG(std::unique_ptr<channels::MethodChannel> channel,
                                       channels::UiPoster poster, std::string servicePath)
    : VortaneHubPlugin(std::move(channel), std::move(poster)),
      servicePath_(std::move(servicePath)) {
  link_->plugin = this;
  try {
    serverThread_ = std::thread([this, link = link_] {
      uiServer_.serve(pipes::kUiPipe, [link](std::int32_t value) {
        const std::lock_guard guard(link->lock);
        if (link->plugin != nullptr) link->plugin->onUiPipeValue(value);
      });
    });
  } catch (const std::system_error&) {
    // No server: stopping is refused, as without a thread.
  }
  // A service left running from an earlier run answers with its state.
  postBackground([] {
    std::this_thread::sleep_for(kProbeDelay);
    pipes::writePipeValue(pipes::kCommandPipe, kReportAgain, nullptr);
  });
}

VortaneHubPluginBG::~VortaneHubPluginBG() {
  finishBackground();
  stopServer();
  const std::lock_guard guard(link_->lock);
  link_->plugin = nullptr;
}

// Our own -1 ends the server as the service's values arrive: through a reader. Bounded, and
// then one more connection wakes the loop from its wait for a client so the thread can end.
void VortaneHubPluginBG::stopServer() {
  if (!serverThread_.joinable()) return;
  const auto deadline = Clock::now() + kSelfWriteLimit;
  while (pipes::writePipeValue(pipes::kUiPipe, kStopServer, nullptr) != 1 &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(kSelfWriteRetry);
  }
  while (uiServer_.running() && Clock::now() < deadline) std::this_thread::sleep_for(kStopPoll);
  uiServer_.stop();
  pipes::writePipeValue(pipes::kUiPipe, kStopServer, nullptr);
  serverThread_.join();
}

void VortaneHubPluginBG::onUiPipeValue(std::int32_t value) {
  if (value < 0) {
    uiServer_.stop();
    return;
  }
  const DecodedState decoded = decodeState(value);
  // A number that is no state is nobody's news; an unknown error still carries its state, and
  // the user interface answers for it.
  if (decoded.verdict == DecodedState::Verdict::badState) return;
  setState(decoded.state, static_cast<ServiceErrorCode>(decoded.errorNumber));
}

std::int32_t VortaneHubPluginBG::startService(std::int32_t scanType, const std::string& siteId,
                                              const std::string& pin, bool flag) {
  terminateRunningServices();
  setState(ServiceState::discovering, ServiceErrorCode::none);
  const std::vector<std::string> arguments = {std::to_string(scanType), siteId, "-",
                                              flag ? "1" : "0"};
  std::optional<StartedService> started = launchService(servicePath_, arguments, pin + "\n");
  if (!started) {
    setState(ServiceState::stoped, ServiceErrorCode::startFailed);
    return -1;
  }
  watchStart(std::make_shared<StartedService>(std::move(*started)));
  return 0;
}

// A service that ends at once with a failure has reported nothing (it binds the adapter
// driver's library before anything else): without this the window would wait in
// "discovering" for a service that is gone. A stop ends it with 0, which is no failure.
void VortaneHubPluginBG::watchStart(std::shared_ptr<StartedService> service) {
  postBackground([this, service] {
    const std::optional<long> code =
        service->endedWithin(kStartWatch, [this] { return closing(); });
    if (!code || *code == 0) return;
    setState(ServiceState::stoped, adapterLibraryFound(servicePath_)
                                       ? ServiceErrorCode::startFailed
                                       : ServiceErrorCode::driverMissing);
  });
}

std::int32_t VortaneHubPluginBG::stopService() {
  if (!serverThread_.joinable()) return -1;
  pipes::writePipeValue(pipes::kCommandPipe, kStopCommand, nullptr);
  for (int poll = 0; poll < kStopPolls && getState() != ServiceState::stoped; ++poll) {
    std::this_thread::sleep_for(kStopPoll);
  }
  terminateRunningServices();
  setState(ServiceState::stoped, ServiceErrorCode::none);
  return 0;
}

void VortaneHubPluginBG::terminateRunningServices() {
  terminateServiceProcesses(servicePath_);
}

}  // namespace vortane::bridge
