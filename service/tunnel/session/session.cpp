#include "service/tunnel/session/session.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "common/log/service_log.h"
#include "common/net/socket_system.h"

namespace vortane {

PumpEnd sessionEnd(PumpEnd pumpCause, PumpEnd outsideCause, bool userStopped) {
  if (userStopped) return PumpEnd::stopRequested;
  return pumpCause != PumpEnd::stopRequested ? pumpCause : outsideCause;
}

Session::Session(SessionHost& host, TunnelSystem& system, SessionChoices choices, RunPhase& phase)
    : host_(host), system_(system), choices_(std::move(choices)), phase_(phase) {
  if (choices_.shareLocalNetworks) {
    held_.shareLocalNetworksOf(system_);
    servicelog::write("the local network is shared: its private networks pass outside the tunnel");
  }
}

Session::~Session() {
  stop();
}

void Session::start() {
  if (!thread_.joinable() && !cancelled_.fired()) thread_ = std::thread(&Session::run, this);
}

bool Session::offer(net::Socket socket, bool localNetwork, const PeerIdentity& peer) {
  // The move is the claim: one peer at a time, and only while the run looks for one.
  if (!phase_.move(Phase::looking, Phase::settingUp) &&
      !phase_.move(Phase::lost, Phase::settingUpAgain)) {
    return false;  // the socket closes unheard
  }
  {
    const std::lock_guard guard(lock_);
    offer_ = Offer{std::move(socket), localNetwork, peer};
  }
  offered_.notify_all();
  return true;
}

void Session::run() {
  for (;;) {
    std::optional<Offer> offer;
    {
      std::unique_lock guard(lock_);
      offered_.wait(guard, [this] { return offer_.has_value() || cancelled_.fired(); });
      if (cancelled_.fired()) return;
      offer = std::move(offer_);
      offer_.reset();
    }
    runSetUp(std::move(*offer));
  }
}

void Session::runSetUp(Offer offer) {
  host_.endDiscovery();
  const bool again = phase_.now() == Phase::settingUpAgain;
  const LastPeer peer{net::peerAddress(offer.socket.get()), offer.localNetwork, offer.peer};
  servicelog::write(
      std::string("peer taken: ") +
      (offer.localNetwork ? "a phone on the local network at " : "an internet gateway at ") +
      peer.control.text());
  localNetworkPeer_ = offer.localNetwork;
  const SetUpParts parts{host_,         system_,    held_,
                         choices_,      cancelled_, offer.localNetwork,
                         peer.identity, again,      announcements_};
  const auto began = std::chrono::steady_clock::now();
  SetUp setUp(parts, std::move(offer.socket));
  Status status = setUp.run();
  if (status.ok()) status = startSession(setUp, peer);
  if (status.ok()) {
    if (!again) host_.peerServed(peer);
    runSession(setUp.pumpConfig());
    return;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  endSetUp(status, setUp.replyUnopened(), peer, again,
           "with " + peer.control.text() + " port " + std::to_string(peer.control.port()) +
               " after " + std::to_string(took.count()) + " ms");
}

// Each step below publishes its state before it moves the phase: whoever waits for the phase
// then finds the window told already.
Status Session::startSession(SetUp& setUp, const LastPeer& peer) {
  const std::lock_guard guard(lock_);
  const Phase from = phase_.now();
  if (cancelled_.fired() || !settingUp(from)) return failure(ServiceErrorCode::none, "stopped");
  lastPeer_ = peer;
  data_ = setUp.takeDataSocket();
  sessionKey_ = setUp.takeSessionKey();
  sessionStop_ = std::make_unique<StopEvent>();
  lossCause_ = PumpEnd::stopRequested;
  noteAttempt({}, nullptr);
  held_.sessionRuns();
  host_.reportState(ServiceState::started, setUp.protectedSignIn()
                                               ? ServiceErrorCode::protectedSignIn
                                               : ServiceErrorCode::none);
  // Under lock_, as cancel() is: a stop comes before this move, or finds the session to end.
  phase_.move(from, Phase::up);
  host_.sessionUp();
  return {};
}

void Session::endSetUp(const Status& status, bool unopened, const LastPeer& peer, bool again,
                       const std::string& attempt) {
  const std::string reason =
      attempt + ": " + std::string(errorName(status.code())) + " (" + status.message() + ")";
  // The user's stop takes the tunnel down and reports it.
  if (cancelled_.fired()) return;
  if (again) {
    // Whoever answered has proved nothing yet, and what failed here may work next time: the
    // held tunnel and its rules stay, and the search goes on until the user stops.
    noteAttempt(status, unopened ? &peer : nullptr);
    servicelog::write("this attempt failed " + reason + "; trying again");
    host_.reportState(ServiceState::discovering, host_.reconnectCause());
    phase_.move(Phase::settingUpAgain, Phase::lost);
    return;
  }
  held_.release();
  if (peer.identity.foundBefore) {
    // Where the peer was last time is no proof it is still there: the search has its turn.
    servicelog::write("the peer found here before did not set up " + reason + "; looking as usual");
    host_.reportState(ServiceState::discovering, ServiceErrorCode::none);
    if (phase_.move(Phase::settingUp, Phase::looking)) host_.searchAgain();
    return;
  }
  servicelog::write("the set-up failed " + reason);
  host_.reportState(ServiceState::stoped, status.code());
  if (phase_.move(Phase::settingUp, Phase::over)) host_.runOver();
}

void Session::noteAttempt(const Status& status, const LastPeer* unopenedFrom) {
  constexpr int kStrangerAfter = 2;
  const std::string from = unopenedFrom != nullptr ? unopenedFrom->control.text() : std::string();
  unopenedInARow_ = from.empty() ? 0 : from == unopenedFrom_ ? unopenedInARow_ + 1 : 1;
  unopenedFrom_ = from;
  // The latest attempt's word: what held before may be over.
  attemptWord_ = status.code() == ServiceErrorCode::downgradeRefused ? status.code()
                 : unopenedInARow_ >= kStrangerAfter ? ServiceErrorCode::strangerAnswers
                                                     : ServiceErrorCode::none;
}

void Session::runSession(PumpConfig config) {
  config.socket = data_.get();
  config.key = sessionKey_.data();
  held_.noteSessionLocal(net::localAddress(data_.get()));
  PumpEnd end = PumpEnd::stopRequested;
  {
    PacketPump pump(*held_.adapter(), config, *sessionStop_);
    pump.run([&] {
      end = sessionEnd(pump.endCause(), lossCause_.exchange(PumpEnd::stopRequested),
                       cancelled_.fired());
      // A session that ended by itself is a loss: the tunnel is made again, not landed.
      if (end == PumpEnd::stopRequested) {
        host_.reportState(ServiceState::stopping, ServiceErrorCode::none);
      }
    });
  }
  held_.noteSessionLocal({});
  sessionKey_.wipe();
  servicelog::write(std::string("session ended: ") + pumpEndText(end));
  // The user's stop: stop() takes the tunnel down once this thread is joined.
  if (end == PumpEnd::stopRequested) return;
  if (end == PumpEnd::cryptoFailed) {
    endForGood(ServiceErrorCode::dataPathFailed);
    return;
  }
  holdForReconnect();
  host_.reportState(ServiceState::discovering, ServiceErrorCode::connectionLost);
  if (phase_.move(Phase::up, Phase::lost)) host_.sessionLost();
}

// The leak rules let only a new set-up pass (the previous peer, the service's own traffic, name
// servers, multicast DNS), the adapter stays, and the next set-up reports its states as a
// reconnect and may fail without ending the run.
void Session::holdForReconnect() {
  firewall::LeakPlan plan = held_.plan(localNetworkPeer_, data_.get(), net::kNoSocket);
  data_.close();
  held_.holdForReconnect(std::move(plan));
}

std::optional<LastPeer> Session::lastPeer() {
  const std::lock_guard guard(lock_);
  return lastPeer_;
}

void Session::endForGood(ServiceErrorCode error) {
  data_.close();
  held_.release();
  host_.reportState(ServiceState::stoped, error);
  if (phase_.move(Phase::up, Phase::over)) host_.runOver();
}

void Session::lose(PumpEnd cause) {
  const std::lock_guard guard(lock_);
  if (phase_.now() != Phase::up || !sessionStop_) return;
  PumpEnd none = PumpEnd::stopRequested;
  if (lossCause_.compare_exchange_strong(none, cause)) sessionStop_->fire();
}

void Session::cancel() {
  {
    const std::lock_guard guard(lock_);
    cancelled_.fire();
    if (sessionStop_) sessionStop_->fire();
  }
  offered_.notify_all();
}

void Session::stop() {
  cancel();
  if (thread_.joinable()) thread_.join();
  offer_.reset();
  data_.close();
  sessionKey_.wipe();
  held_.release();
}

}  // namespace vortane
