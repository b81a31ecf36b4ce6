#include "service/discovery/discovery.h"

#include <string>
#include <thread>
#include <vector>

#include "common/log/service_log.h"
#include "service/discovery/peer_connect.h"

namespace vortane {
namespace {

constexpr std::chrono::milliseconds kStatePoll{50};
// Longer than any set-up takes: probes, ten handshake attempts, the rendezvous.
constexpr std::chrono::milliseconds kLongestSetUp{120000};

void logFailure(ProviderKind kind, const Status& status) {
  if (status.ok()) return;
  servicelog::write(std::string(kind == ProviderKind::lan ? "the local network" : "the internet") +
                    ": " + status.message());
}

bool settingUp(ServiceState state) {
  return state == ServiceState::configing || state == ServiceState::choosing ||
         state == ServiceState::starting;
}

}  // namespace

Discovery::Discovery(StateOf state, HandOver handOver, int scanType, const PinKeys& keys)
    : state_(std::move(state)),
      handOver_(std::move(handOver)),
      scanType_(scanType),
      keys_(keys),
      lan_([this](net::Socket socket) { handOver_(std::move(socket), true); }),
      inet_([this](net::Socket socket) { handOver_(std::move(socket), false); }) {}

AnyProvider& Discovery::provider(ProviderKind kind) {
  if (kind == ProviderKind::lan) return lan_;
  return inet_;
}

void Discovery::start() {
  // A provider that cannot start leaves the run looking with the others.
  for (const ProviderKind kind : providersForScanType(scanType_)) {
    logFailure(kind, provider(kind).start(keys_));
  }
  fallback_.arm(kFallbackDelay, [this] { onFallbackTimer(); });
}

void Discovery::onFallbackTimer() {
  fallback_.cancel();
  if (closed_.load() || state_() != ServiceState::discovering) return;
  // Without a gateway the run goes on looking on the local network.
  logFailure(ProviderKind::inet, inet_.start(keys_));
}

template <typename Condition>
void Discovery::waitWhile(Condition keepWaiting, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!closed_.load() && keepWaiting(state_()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kStatePoll);
  }
}

ServiceState Discovery::settled() {
  waitWhile(settingUp, kLongestSetUp);
  return state_();
}

void Discovery::searchOnce() {
  std::vector<ProviderKind> kinds = providersForScanType(scanType_);
  if (kinds.size() == 1) kinds.push_back(ProviderKind::inet);  // what the fallback timer adds
  for (const ProviderKind kind : kinds) {
    if (closed_.load() || state_() != ServiceState::discovering) break;
    logFailure(kind, provider(kind).start(keys_));
    if (kind == ProviderKind::lan) {
      waitWhile([](ServiceState s) { return s == ServiceState::discovering; }, kFallbackDelay);
      if (!closed_.load() && state_() == ServiceState::discovering) {
        servicelog::write("the local network: no phone answered within 5 s");
      }
    }
    waitWhile(settingUp, kLongestSetUp);
  }
}

void Discovery::tryPeerAgain(const net::SocketAddress& control, bool localNetwork) {
  const std::function<bool()> stopped = [this] {
    return closed_.load() || state_() != ServiceState::discovering;
  };
  if (stopped()) return;
  const std::string who = std::string(localNetwork ? "the phone" : "the gateway") + " at " +
                          control.text() + " port " + std::to_string(control.port());
  Result<net::Socket> socket =
      connectPeer(control, localNetwork, keys_, stopped, kQuickConnectLimit);
  if (!socket.ok()) {
    if (!stopped()) servicelog::write("trying " + who + " again: " + socket.failure().message);
    return;
  }
  servicelog::write("trying " + who + " again: it answers");
  handOver_(std::move(socket.value()), localNetwork);
}

void Discovery::endSearch() {
  fallback_.cancel();
  // A browse that goes on finds phones that the session's claim refuses.
  logFailure(ProviderKind::lan, lan_.stop());
  logFailure(ProviderKind::inet, inet_.stop());
}

void Discovery::close() {
  closed_ = true;
  inet_.close();
  endSearch();
}

void Discovery::shutdown() {
  close();
  fallback_.join();
  lan_.join();
}

}  // namespace vortane
