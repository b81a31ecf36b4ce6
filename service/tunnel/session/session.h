#pragma once

// The run's tunnel: takes the first peer a provider hands over, sets the tunnel up with it and
// runs the packet pump, holds the tunnel when the session is lost so that the run can make it
// again, and takes everything down at the user's stop.
//
// Threads: every set-up and every session runs on the session thread, this object's own, which
// waits for the peers offered to it; offer() returns at once, on whichever thread found the peer.
// lose() and the path facts come from the network watch's thread, cancel() and stop() from the
// run's. The phase (run_phase.h) says what may happen; the session moves it.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/stop_event.h"
#include "common/threads/thread_set.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/held_tunnel.h"
#include "service/tunnel/session/run_phase.h"
#include "service/tunnel/session/session_host.h"
#include "service/tunnel/session/session_setup.h"
#include "service/tunnel/session/tunnel_system.h"

namespace vortane {

// Why a session ended, all told: the user's stop wins over any loss seen at the same moment,
// and the pump's own cause over one seen from outside.
PumpEnd sessionEnd(PumpEnd pumpCause, PumpEnd outsideCause, bool userStopped);

class Session {
 public:
  // `phase` is the run's; it outlives the session.
  Session(SessionHost& host, TunnelSystem& system, SessionChoices choices, RunPhase& phase);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the session thread, which waits for a peer.
  void start();
  // A connected, blocking TCP socket to a peer. Taken (true) while the run looks for a peer and
  // no other was taken; its set-up then runs on the session thread. Otherwise the socket closes
  // unheard. Returns at once either way.
  bool offer(net::Socket socket, bool localNetwork, const PeerIdentity& peer);

  // Ends a running session as lost for `cause` (what happened under the tunnel): the tunnel is
  // held and the host looks for the peer again. Nothing happens when no session runs.
  void lose(PumpEnd cause);

  // The user's stop, told without waiting: a set-up gives up and the session ends.
  void cancel();
  // cancel(), then waits for the session thread (the session ended with its goodbye) and takes
  // the leak rules, the adapter and the sockets down. Reports nothing but the session's own
  // `stopping`.
  void stop();

  DataPathFacts pathFacts() { return held_.pathFacts(); }
  void followUnderlay(const std::string& device) { held_.followUnderlay(device); }
  // The peer of the last session that ran; nothing before the first.
  std::optional<LastPeer> lastPeer();
  // While reconnecting, what the failed attempts tell the user, or none: the same address
  // answered the last set-ups without knowing the PIN (strangerAnswers), or the peer offered
  // only the older exchange after the protected one (downgradeRefused).
  ServiceErrorCode attemptWord() const { return attemptWord_.load(); }

 private:
  struct Offer {
    net::Socket socket;
    bool localNetwork = false;
    PeerIdentity peer;
  };

  void run();
  void runSetUp(Offer offer);
  // Makes the session's stop and moves the phase to up, unless the user stopped meanwhile;
  // reports `started`.
  Status startSession(SetUp& setUp, const LastPeer& peer);
  // `attempt` says with whom and how long, for the log; `unopened` that whoever answered at
  // `peer` did not know the PIN.
  void endSetUp(const Status& status, bool unopened, const LastPeer& peer, bool again,
                const std::string& attempt);
  // What a failed attempt (none: a set-up that succeeded) tells the user while reconnecting;
  // counts set-ups in a row whose answer from one address showed no knowledge of the PIN.
  void noteAttempt(const Status& status, const LastPeer* unopenedFrom);
  // The session, on the session thread, until it ends; then what follows.
  void runSession(PumpConfig config);
  void holdForReconnect();
  // The session can go on neither now nor made again: the tunnel goes and the run ends.
  void endForGood(ServiceErrorCode error);

  SessionHost& host_;
  TunnelSystem& system_;
  const SessionChoices choices_;
  RunPhase& phase_;
  HeldTunnel held_;

  // The user stopped: set-ups give up, and the session thread ends.
  StopEvent cancelled_;

  std::mutex lock_;  // the offer, the running session's stop, the last peer
  std::condition_variable offered_;
  std::optional<Offer> offer_;
  // Fired to end the running session; a new one for each session.
  std::unique_ptr<StopEvent> sessionStop_;
  std::optional<LastPeer> lastPeer_;

  // The session thread's own.
  net::Socket data_;        // the running session's data socket
  SecretBytes sessionKey_;  // the running session's key, locked; wiped as the session ends
  bool localNetworkPeer_ = false;
  // The address whose replies last did not open, and how many set-ups in a row it was.
  std::string unopenedFrom_;
  int unopenedInARow_ = 0;

  // Why a session was ended from outside; `stopRequested` when it was not.
  std::atomic<PumpEnd> lossCause_{PumpEnd::stopRequested};
  std::atomic<ServiceErrorCode> attemptWord_{ServiceErrorCode::none};
  std::thread thread_;
  // The rendezvous' announcements: a name look-up may outlast its set-up by the resolver's
  // time-out, and must not hold up a stop.
  ThreadSet announcements_;
};

}  // namespace vortane
