#include "service/control/service_run.h"

#include <chrono>
#include <random>
#include <string>

#include "common/log/service_log.h"

namespace vortane {
namespace {

// The PIN, hashed once; the PIN itself is wiped. No keys when the digest cannot be made.
PinKeys keysOf(SecretBytes& pin) {
  Result<PinKeys> keys = PinKeys::derive(pin);
  if (keys.ok()) return std::move(keys.value());
  servicelog::write(keys.failure().message);
  return {};
}

}  // namespace

ServiceRun::ServiceRun(TunnelSystem& system, ServiceArguments& arguments)
    : scanType_(arguments.scanType),
      keys_(keysOf(arguments.pin)),
      session_(*this, system,
               {arguments.siteId, arguments.flag, keys_, arguments.shareLocalNetworks}, phase_),
      discovery_(
          phase_,
          [this](net::Socket socket, bool localNetwork, const PeerIdentity& peer) {
            return session_.offer(std::move(socket), localNetwork, peer);
          },
          arguments.scanType, keys_, arguments.siteId),
      reconnect_([this] { return discovery_.settled(); }, [this] { discovery_.searchOnce(); },
                 [this] { betweenAttempts(); }, clock_, std::random_device{}()),
      follower_({[this] { return session_.pathFacts(); },
                 [this](const std::string& device) { session_.followUnderlay(device); },
                 [this](PumpEnd cause) { session_.lose(cause); },
                 [this](bool seen) { signInPage(seen); }},
                reconnect_) {}

ServiceRun::~ServiceRun() {
  // A run whose start failed still joins everything it started.
  stop();
}

bool ServiceRun::start() {
  if (started_.exchange(true) || phase_.now() != Phase::looking) return false;
  if (keys_.wiped()) return false;
  reporter_.report(ServiceState::discovering, ServiceErrorCode::none);
  began_ = true;
  if (providersForScanType(scanType_).empty()) {
    servicelog::write("scan type " + std::to_string(scanType_) + " names no way to look");
    phase_.moveTo(Phase::stopping);
    phase_.moveTo(Phase::over);
    reportState(ServiceState::stoped, ServiceErrorCode::none);
    runOver();
    return true;
  }
  session_.start();
  follower_.start();
  reconnect_.start();
  discovery_.start();
  return true;
}

void ServiceRun::onCommand(std::int32_t value) {
  if (value != 0) {
    reporter_.reportAgain();
    return;
  }
  // Wakes main's command server, which then runs the stop sequence.
  pipes::stopPipeServerAndWake(pipes::kCommandPipe);
}

int ServiceRun::stop() {
  std::call_once(stopped_, [this] {
    phase_.moveTo(Phase::stopping);
    // Nothing is reported for a run that never began.
    if (began_) reporter_.report(ServiceState::stopping, ServiceErrorCode::none);
    // Nothing looks any more and a set-up in progress gives up; the session ends with its
    // goodbye; the rules, the adapter and the sockets go; only then is the run landed.
    discovery_.close();
    session_.cancel();
    reconnect_.stop();
    session_.stop();
    if (began_) reporter_.report(ServiceState::stoped, ServiceErrorCode::none);
    follower_.stop();
    discovery_.shutdown();
    phase_.moveTo(Phase::over);
    // Nothing can use them any more: every thread that could has been joined.
    keys_.wipe();
  });
  return 0;
}

void ServiceRun::reportState(ServiceState state, ServiceErrorCode error) {
  reporter_.report(state, error);
}

void ServiceRun::runOver() {
  // Main's command server returns and the stop sequence joins what is left.
  pipes::stopPipeServerAndWake(pipes::kCommandPipe);
}

void ServiceRun::sessionUp() {
  reconnect_.up();
}

void ServiceRun::peerServed(const LastPeer& peer) {
  discovery_.remember(peer);
}

void ServiceRun::searchAgain() {
  discovery_.searchAgain();
}

bool ServiceRun::reconnecting() const {
  const Phase now = phase_.now();
  return now == Phase::lost || now == Phase::settingUpAgain;
}

void ServiceRun::endDiscovery() {
  discovery_.endSearch();
}

void ServiceRun::sessionLost() {
  {
    const std::lock_guard guard(lossLock_);
    lostAt_ = std::chrono::steady_clock::now();
  }
  reconnect_.lost();
}

ServiceErrorCode ServiceRun::reconnectCause() {
  if (signInPage_.load()) return ServiceErrorCode::signInRequired;
  if (const ServiceErrorCode word = session_.attemptWord(); word != ServiceErrorCode::none) {
    return word;
  }
  const std::lock_guard guard(lossLock_);
  return std::chrono::steady_clock::now() - lostAt_ >= kStillTryingAfter
             ? ServiceErrorCode::stillTrying
             : ServiceErrorCode::connectionLost;
}

void ServiceRun::rewordReconnect() {
  if (reconnecting()) reporter_.reword(reconnectCause());
}

void ServiceRun::betweenAttempts() {
  rewordReconnect();
  const auto peer = session_.lastPeer();
  if (peer && phase_.now() == Phase::lost) {
    discovery_.tryPeerAgain(peer->control, peer->localNetwork, peer->identity);
  }
}

void ServiceRun::signInPage(bool seen) {
  signInPage_ = seen;
  rewordReconnect();
}

}  // namespace vortane
