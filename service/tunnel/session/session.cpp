#include "service/tunnel/session/session.h"

#include <chrono>
#include <string>
#include <utility>

#include "common/log/service_log.h"
#include "common/net/socket_system.h"

namespace vortane {

PumpEnd sessionEnd(PumpEnd pumpCause, PumpEnd outsideCause, bool userStopped) {
  if (userStopped) return PumpEnd::stopRequested;
  return pumpCause != PumpEnd::stopRequested ? pumpCause : outsideCause;
}

class Session::SetUpRunning {
 public:
  explicit SetUpRunning(Session& session) : session_(session) {}
  ~SetUpRunning() {
    {
      const std::lock_guard guard(session_.lock_);
      session_.settingUp_ = false;
    }
    session_.setUpEnded_.notify_all();
  }
  SetUpRunning(const SetUpRunning&) = delete;
  SetUpRunning& operator=(const SetUpRunning&) = delete;

 private:
  Session& session_;
};

Session::Session(SessionHost& host, TunnelSystem& system, SessionChoices choices)
    : host_(host), system_(system), choices_(std::move(choices)) {}

Session::~Session() {
  stop();
}

bool Session::claim() {
  const std::lock_guard guard(lock_);
  if (cancelled_.load() || host_.currentState() != ServiceState::discovering ||
      claimed_.exchange(true)) {
    return false;
  }
  settingUp_ = true;
  return true;
}

void Session::takePeer(net::Socket socket, bool localNetwork) {
  if (!claim()) return;  // the socket closes unheard
  const SetUpRunning running(*this);
  host_.endDiscovery();
  servicelog::write(
      std::string("peer taken: ") +
      (localNetwork ? "a phone on the local network at " : "an internet gateway at ") +
      net::peerAddress(socket.get()).text());
  runSetUp(std::move(socket), localNetwork);
}

void Session::runSetUp(net::Socket socket, bool localNetwork) {
  // A lost session's thread, at its very end: it handed over before the search began.
  if (thread_.joinable()) thread_.join();
  localNetworkPeer_ = localNetwork;
  const LastPeer peer{net::peerAddress(socket.get()), localNetwork};
  const SetUpParts parts{
      host_,         system_, held_, choices_, cancelled_, localNetwork, reconnecting_.load(),
      announcements_};
  const auto began = std::chrono::steady_clock::now();
  SetUp setUp(parts, std::move(socket));
  Status status = setUp.run();
  if (status.ok()) status = startSession(setUp, peer);
  if (status.ok()) return;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  endSetUp(status, setUp.replyUnopened(), peer,
           "with " + peer.control.text() + " port " + std::to_string(peer.control.port()) +
               " after " + std::to_string(took.count()) + " ms");
}

Status Session::startSession(SetUp& setUp, const LastPeer& peer) {
  const std::lock_guard guard(lock_);
  if (cancelled_.load()) return failure(ServiceErrorCode::none, "stopped");
  lastPeer_ = peer;
  data_ = setUp.takeDataSocket();
  sessionKey_ = setUp.takeSessionKey();
  PumpConfig config = setUp.pumpConfig();
  config.socket = data_.get();
  config.key = sessionKey_.data();
  stopFlag_ = 0;
  lossCause_ = PumpEnd::stopRequested;
  reconnecting_ = false;
  noteUnopenedReply(nullptr);
  held_.sessionRuns();
  host_.reportState(ServiceState::started, ServiceErrorCode::none);
  thread_ = std::thread(&Session::runSession, this, config);
  return {};
}

void Session::endSetUp(const Status& status, bool unopened, const LastPeer& peer,
                       const std::string& attempt) {
  const std::string reason =
      attempt + ": " + std::string(errorName(status.code())) + " (" + status.message() + ")";
  // The user's stop takes the tunnel down and reports it.
  if (cancelled_.load()) return;
  if (reconnecting_.load()) {
    // Whoever answered has proved nothing yet, and what failed here may work next time: the
    // held tunnel and its rules stay, and the search goes on until the user stops.
    noteUnopenedReply(unopened ? &peer : nullptr);
    servicelog::write("this attempt failed " + reason + "; trying again");
    claimed_ = false;
    host_.reportState(ServiceState::discovering, host_.reconnectCause());
    return;
  }
  servicelog::write("the set-up failed " + reason);
  held_.release();
  host_.reportState(ServiceState::stoped, status.code());
}

void Session::noteUnopenedReply(const LastPeer* peer) {
  constexpr int kStrangerAfter = 2;
  const std::string from = peer != nullptr ? peer->control.text() : std::string();
  unopenedInARow_ = from.empty() ? 0 : from == unopenedFrom_ ? unopenedInARow_ + 1 : 1;
  unopenedFrom_ = from;
  strangerAnswers_ = unopenedInARow_ >= kStrangerAfter;
}

void Session::runSession(PumpConfig config) {
  held_.noteSessionLocal(net::localAddress(data_.get()));
  PumpEnd end = PumpEnd::stopRequested;
  {
    PacketPump pump(*held_.adapter(), config, stopFlag_);
    pump.run([&] {
      end = sessionEnd(pump.endCause(), lossCause_.exchange(PumpEnd::stopRequested),
                       cancelled_.load());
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
  host_.sessionLost();
}

// The leak rules let only a new set-up pass (the previous peer, the service's own traffic, name
// servers, multicast DNS), the adapter stays, and the next set-up reports its states as a
// reconnect and may fail without ending the run.
void Session::holdForReconnect() {
  firewall::LeakPlan plan = held_.plan(localNetworkPeer_, data_.get(), net::kNoSocket);
  data_.close();
  reconnecting_ = true;
  claimed_ = false;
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
}

void Session::lose(PumpEnd cause) {
  if (host_.currentState() != ServiceState::started) return;
  PumpEnd none = PumpEnd::stopRequested;
  if (lossCause_.compare_exchange_strong(none, cause)) stopFlag_ = 1;
}

void Session::cancel() {
  const std::lock_guard guard(lock_);
  cancelled_ = true;
  stopFlag_ = 1;
}

void Session::stop() {
  cancel();
  {
    std::unique_lock guard(lock_);
    setUpEnded_.wait(guard, [this] { return !settingUp_; });
  }
  if (thread_.joinable()) thread_.join();
  data_.close();
  sessionKey_.wipe();
  held_.release();
}

}  // namespace vortane
