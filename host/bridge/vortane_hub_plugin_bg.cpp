#include "host/bridge/vortane_hub_plugin_bg.h"

#include <algorithm>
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
    serverThread_ = std::thread([this, link = link_, path = servicePath_, voices = voices_] {
      uiServer_.serve(
          pipes::kUiPipe,
          [link](std::int32_t value) {
            const std::lock_guard guard(link->lock);
            if (link->plugin != nullptr) link->plugin->onUiPipeValue(value);
          },
          // States come from our own service; our stop value from ourselves.
          [path, voices](long processId) {
            return voices->speaks(processId, Clock::now()) || isServiceOrSelf(processId, path);
          });
    });
  } catch (const std::system_error&) {
    // No server: stopping is refused, as without a thread.
  }
  // A service left running from an earlier run answers with its state, and is watched.
  postBackground([this] {
    std::vector<StartedService> running = openRunningServices(servicePath_);
    std::uint64_t run = currentRun();
    if (!running.empty()) {
      run = beginRun(Heard::something);
      for (StartedService& service : running) {
        voices_->started(service.processId());
        watchService(std::make_shared<StartedService>(std::move(service)), run);
      }
    }
    std::this_thread::sleep_for(kProbeDelay);
    // A start or a stop of the user's came first: what it began reports by itself, and an
    // answer on a connection of its own could arrive after its later states.
    if (currentRun() != run) return;
    pipes::writePipeValue(pipes::kCommandPipe, kReportAgain, nullptr, serviceOnly());
  });
}

VortaneHubPluginBG::~VortaneHubPluginBG() {
  closing_.fire();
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
  {
    const std::lock_guard guard(heardLock_);
    heard_ =
        decoded.state == ServiceState::stoped ? Heard::stoped : std::max(heard_, Heard::something);
  }
  heardChanged_.notify_all();
  setState(decoded.state, static_cast<ServiceErrorCode>(decoded.errorNumber));
}

std::int32_t VortaneHubPluginBG::startService(std::int32_t scanType, const std::string& siteId,
                                              const std::string& pin, bool flag,
                                              bool shareLocalNetworks) {
  // Ending the earlier copy is ours to do, and no news.
  beginRun(Heard::something);
  terminateRunningServices();
  const std::uint64_t run = beginRun(Heard::nothing);
  setState(ServiceState::discovering, ServiceErrorCode::none);
  const std::vector<std::string> arguments = {std::to_string(scanType), siteId, "-",
                                              flag ? "1" : "0"};
  // The user's settings follow the PIN's line, one "name=value" line each.
  const std::string input =
      pin + "\n" + (shareLocalNetworks ? "share-local-networks=1\n" : "share-local-networks=0\n");
  std::optional<StartedService> started = launchService(servicePath_, arguments, input);
  if (!started) {
    setState(ServiceState::stoped, ServiceErrorCode::startFailed);
    return -1;
  }
  voices_->started(started->processId());
  watchService(std::make_shared<StartedService>(std::move(*started)), run);
  return 0;
}

pipes::PeerCheck VortaneHubPluginBG::serviceOnly() const {
  // Another process of the user's that made the name first would swallow the stop.
  return [path = servicePath_](long processId) { return isServiceOrSelf(processId, path); };
}

std::uint64_t VortaneHubPluginBG::beginRun(Heard heard) {
  const std::lock_guard guard(heardLock_);
  heard_ = heard;
  return ++run_;
}

std::uint64_t VortaneHubPluginBG::currentRun() {
  const std::lock_guard guard(heardLock_);
  return run_;
}

VortaneHubPluginBG::Heard VortaneHubPluginBG::lastWords(std::uint64_t run) {
  std::unique_lock guard(heardLock_);
  heardChanged_.wait_for(guard, kLastWords, [&] { return run_ != run || heard_ == Heard::stoped; });
  return run_ != run ? Heard::stoped : heard_;
}

void VortaneHubPluginBG::watchService(std::shared_ptr<StartedService> service, std::uint64_t run) {
  postBackground([this, service, run] {
    const std::optional<StartedService::Ended> ended = service->waitEnded(closing_);
    if (!ended) return;
    voices_->ended(service->processId(), Clock::now());
    const Heard heard = lastWords(run);
    if (heard == Heard::stoped) return;
    if (heard == Heard::something) {
      // Whatever protected the traffic (the leak rules, the tunnel) went with the process.
      setState(ServiceState::stoped, ServiceErrorCode::serviceVanished);
      return;
    }
    // It ended before it could say anything (it binds the adapter driver's library first). An
    // end with 0 that Windows tells of is no failure.
    if (ended->exitCode && *ended->exitCode == 0) return;
    setState(ServiceState::stoped, adapterLibraryFound(servicePath_)
                                       ? ServiceErrorCode::startFailed
                                       : ServiceErrorCode::driverMissing);
  });
}

std::int32_t VortaneHubPluginBG::stopService() {
  if (!serverThread_.joinable()) return -1;
  // The user's own stop: a service ending now is no news of its own.
  beginRun(Heard::something);
  // A service that is still starting listens a moment later: the stop is offered again until
  // one takes it, so it can still say goodbye.
  bool delivered = false;
  for (int poll = 0; poll < kStopPolls && getState() != ServiceState::stoped; ++poll) {
    if (!delivered) {
      delivered =
          pipes::writePipeValue(pipes::kCommandPipe, kStopCommand, nullptr, serviceOnly()) == 1;
    }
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
