#include "service/control/lifecycle.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/log/service_log.h"
#include "service/control/reconnect_schedule.h"
#include "service/discovery/scan_type.h"
#include "service/control/service_values.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/session/session_host.h"
#include "service/tunnel/session/session_thread.h"

namespace vortane {
namespace {

constexpr std::chrono::milliseconds kFallbackDelay{5000};
constexpr std::chrono::milliseconds kStatePoll{50};
// Longer than any set-up takes: probes, ten handshake attempts, the rendezvous.
constexpr std::chrono::milliseconds kLongestSetUp{120000};

void reconnectLoop();

// Serialises the compare, store and write of reports from concurrent threads.
std::mutex& reportMutex() {
  static std::mutex mutex;
  return mutex;
}

AnyProvider& provider(ProviderKind kind) {
  ServiceValues& values = serviceValues();
  if (kind == ProviderKind::lan) return values.lanProvider;
  return values.inetProvider;
}

// The tunnel's view of this run.
class LifecycleHost final : public SessionHost {
 public:
  void reportState(ServiceState state, ServiceErrorCode error) override {
    vortane::reportState(state, error);
  }
  ServiceState currentState() override { return vortane::currentState(); }
  void endDiscovery() override {
    ServiceValues& values = serviceValues();
    values.fallbackTimer.cancel();
    values.lanProvider.stop();
    values.inetProvider.stop();
  }
  void sessionLost() override {
    // One loop at a time: a loop still on its way out sees the loss and goes on looking. The
    // thread is not joined: the session thread that calls here must not wait for the set-up
    // that will join it, and the run ends by _Exit in any case.
    if (!serviceValues().reconnectorRunning.exchange(true)) std::thread(reconnectLoop).detach();
  }
};

bool settingUp(ServiceState state) {
  return state == ServiceState::configing || state == ServiceState::choosing ||
         state == ServiceState::starting;
}

// Waits while `keepWaiting(currentState())` holds, at most `limit`.
template <typename Condition>
void waitWhile(Condition keepWaiting, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (keepWaiting(currentState()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kStatePoll);
  }
}

// One discovery as the scan type runs it; a local-network browse gets the fallback delay before
// the internet is asked. Returns once a peer's set-up has ended, or nobody answered.
void discoverOnce(ServiceValues& values) {
  std::vector<ProviderKind> kinds = providersForScanType(values.scanType);
  if (kinds.size() == 1) kinds.push_back(ProviderKind::inet);  // what the fallback timer adds
  for (const ProviderKind kind : kinds) {
    if (currentState() != ServiceState::discovering) break;
    provider(kind).start(values.pin.copy());
    if (kind == ProviderKind::lan) {
      waitWhile([](ServiceState s) { return s == ServiceState::discovering; }, kFallbackDelay);
    }
    waitWhile(settingUp, kLongestSetUp);
  }
}

// Attempts until a session runs again, or the run is ending.
void reconnectUntilUp(ServiceValues& values, std::mt19937& random) {
  for (int attempt = 0;; ++attempt) {
    values.networkGate.waitForAttempt(reconnectDelay(attempt, random));
    waitWhile(settingUp, kLongestSetUp);
    if (currentState() != ServiceState::discovering) return;
    servicelog::write("reconnect attempt " + std::to_string(attempt + 1));
    discoverOnce(values);
    if (currentState() == ServiceState::started) return;
  }
}

void reconnectLoop() {
  ServiceValues& values = serviceValues();
  std::mt19937 random(std::random_device{}());
  do {
    reconnectUntilUp(values, random);
    values.reconnectorRunning.store(false);
    // A loss between the last look and the line above found this loop still running.
  } while (currentState() == ServiceState::discovering &&
           !values.reconnectorRunning.exchange(true));
}

SessionHost& lifecycleHost() {
  static LifecycleHost host;
  return host;
}

}  // namespace

void reportState(ServiceState state, ServiceErrorCode error) {
  ServiceValues& values = serviceValues();
  const std::lock_guard lock(reportMutex());
  if (state != values.currentState.load()) {
    values.currentState.store(state);
    std::string line = "state " + std::string(stateName(state));
    if (error != ServiceErrorCode::none) line += ", error " + std::string(errorName(error));
    servicelog::write(line);
    pipes::writePipeValue(pipes::kUiPipe, encodeState(state, error), &values.uiPipeHandle);
  }
  // Every run ends here, and nothing may be reported after it: the lock is never released.
  if (state == ServiceState::stoped) std::_Exit(0);
}

ServiceState currentState() {
  return serviceValues().currentState.load();
}

int startDiscovery(int scanType, const std::string& siteId, const std::string& pin, bool flag) {
  ServiceValues& values = serviceValues();
  if (currentState() != ServiceState::stoped) return -1;
  SessionStart start{&lifecycleHost(), siteId, flag, {}};
  hashSha256(reinterpret_cast<const std::uint8_t*>(pin.data()),
             static_cast<std::uint32_t>(pin.size()), start.pinDigest.data());
  prepareSession(std::move(start));
  values.siteId = siteId;
  values.pin.assign(pin);
  values.scanType = scanType;
  values.flag = flag;
  reportState(ServiceState::discovering);
  values.networkFollower.start();
  const std::vector<ProviderKind> providers = providersForScanType(scanType);
  if (providers.empty()) reportState(ServiceState::stoped);
  for (const ProviderKind kind : providers) provider(kind).start(values.pin.copy());
  values.fallbackTimer.arm(kFallbackDelay, onFallbackTimer);
  return 0;
}

void onFallbackTimer() {
  ServiceValues& values = serviceValues();
  values.fallbackTimer.cancel();
  if (currentState() != ServiceState::discovering) return;
  values.inetProvider.start(values.pin.copy());
}

void onCommand(std::int32_t value, void* /*context*/) {
  if (value != 0) {
    pipes::writePipeValue(pipes::kUiPipe, encodeState(currentState()), nullptr);
    return;
  }
  pipes::stopPipeServer();
  // Wakes our own server loop from its wait for a client, so the main thread can stop.
  pipes::writePipeValue(pipes::kCommandPipe, 0, nullptr);
}

void stopDiscoveryOrSession(ServiceState notedState) {
  ServiceValues& values = serviceValues();
  values.fallbackTimer.cancel();
  if (notedState == ServiceState::discovering) {
    values.lanProvider.stop();
    values.inetProvider.stop();
    reportState(ServiceState::stoped);
  }
  // The session's teardown ends the process.
  if (notedState == ServiceState::started) stopSession();
  // During set-up (configing, choosing, starting) the setting-up thread is left to itself.
}

void runStopSequence() {
  const ServiceState noted = currentState();
  serviceValues().pin.wipe();
  reportState(ServiceState::stopping);
  stopDiscoveryOrSession(noted);
  // A set-up still running on another thread may be inside the adapter library: leave it bound,
  // the process ends right below in any case.
  if (noted != ServiceState::configing && noted != ServiceState::choosing &&
      noted != ServiceState::starting) {
    unloadWintun();
  }
  reportState(ServiceState::stoped);
  std::_Exit(0);  // not reached: the report above ends the process
}

}  // namespace vortane
