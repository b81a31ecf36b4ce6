#pragma once

// The run's tunnel: takes the first peer a provider hands over, sets the tunnel up with it,
// runs the packet pump on a thread of its own, holds the tunnel when the session is lost so
// that the run can make it again, and takes everything down at the user's stop.
//
// Threads: takePeer runs on whichever thread found the peer (a provider's, or the reconnect
// loop's); lose and the path facts on the network watch's; stop on the run's. The session
// thread is this object's own and is joined by it.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/thread_set.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/held_tunnel.h"
#include "service/tunnel/session/session_host.h"
#include "service/tunnel/session/session_setup.h"
#include "service/tunnel/session/tunnel_system.h"

namespace vortane {

// A peer a session ran with: its control endpoint, and whether it is a phone on the local
// network (an internet gateway is sent the PIN token first).
struct LastPeer {
  net::SocketAddress control;
  bool localNetwork = false;
};

// Why a session ended, all told: the user's stop wins over any loss seen at the same moment,
// and the pump's own cause over one seen from outside.
PumpEnd sessionEnd(PumpEnd pumpCause, PumpEnd outsideCause, bool userStopped);

class Session {
 public:
  Session(SessionHost& host, TunnelSystem& system, SessionChoices choices);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Takes over a connected, blocking TCP socket to a peer and runs the whole set-up on the
  // calling thread. Only the first peer handed over while the run is discovering is used; any
  // other is closed at once. Returns once the session thread runs, or the set-up has failed:
  // the first set-up's failure ends the run (`stoped` with its error code, the tunnel taken
  // down first); once a tunnel was up, every failure is that attempt's alone, reported as
  // `discovering`, and the held tunnel and its rules stay until the user stops.
  void takePeer(net::Socket socket, bool localNetwork);

  // Ends a running session as lost for `cause` (what happened under the tunnel): the tunnel is
  // held and the host looks for the peer again. Nothing happens when no session runs.
  void lose(PumpEnd cause);

  // The user's stop, told without waiting: a running set-up gives up and the session ends.
  void cancel();
  // cancel(), then waits until the set-up has given up and the session has ended with its
  // goodbye, and takes the leak rules, the adapter and the sockets down. Reports nothing but
  // the session's own `stopping`.
  void stop();

  DataPathFacts pathFacts() { return held_.pathFacts(); }
  void followUnderlay(const std::string& device) { held_.followUnderlay(device); }
  // The peer of the last session that ran; nothing before the first.
  std::optional<LastPeer> lastPeer();
  // A lost session is being made again (its tunnel is held).
  bool reconnecting() const { return reconnecting_.load(); }
  // While reconnecting: the same address answered the last set-ups with replies that did not
  // open under the PIN (someone there does not know it).
  bool strangerAnswers() const { return strangerAnswers_.load(); }

 private:
  // Counts the set-up in progress, which stop() waits for.
  class SetUpRunning;

  bool claim();
  void runSetUp(net::Socket socket, bool localNetwork);
  // Starts the session thread unless the user stopped meanwhile; reports `started`.
  Status startSession(SetUp& setUp, const LastPeer& peer);
  // `attempt` says with whom and how long, for the log; `unopened` that the reply from
  // `peer` did not open under the PIN.
  void endSetUp(const Status& status, bool unopened, const LastPeer& peer,
                const std::string& attempt);
  // Counts set-ups in a row whose reply from one address did not open.
  void noteUnopenedReply(const LastPeer* peer);
  void runSession(PumpConfig config);
  void holdForReconnect();
  // The session can go on neither now nor made again: the tunnel goes and the run ends.
  void endForGood(ServiceErrorCode error);

  SessionHost& host_;
  TunnelSystem& system_;
  const SessionChoices choices_;
  HeldTunnel held_;

  // Taken by the first peer handed over; every later one is closed at once.
  std::atomic<bool> claimed_{false};
  // The user stopped: set-ups give up and no session starts any more.
  std::atomic<bool> cancelled_{false};
  // A lost session is being made again: failures that a later attempt may mend do not end
  // the run, and every state before `started` is reported with connectionLost.
  std::atomic<bool> reconnecting_{false};

  std::mutex lock_;  // the session thread's start against the user's stop; settingUp_
  std::condition_variable setUpEnded_;
  bool settingUp_ = false;

  net::Socket data_;        // the running session's data socket
  SecretBytes sessionKey_;  // the running session's key, locked; wiped as the session ends
  // Set to end the session; every pump thread reads it afresh.
  std::atomic<int> stopFlag_{0};
  // Why a session was ended from outside; `stopRequested` when it was not.
  std::atomic<PumpEnd> lossCause_{PumpEnd::stopRequested};
  bool localNetworkPeer_ = false;
  // The set-ups' own (they run one at a time): the address whose replies last did not open,
  // and how many set-ups in a row it was.
  std::string unopenedFrom_;
  int unopenedInARow_ = 0;
  std::atomic<bool> strangerAnswers_{false};
  std::optional<LastPeer> lastPeer_;  // guarded by lock_
  std::thread thread_;
  // The rendezvous' announcements: a name look-up may outlast its set-up by the resolver's
  // time-out, and must not hold up a stop.
  ThreadSet announcements_;
};

}  // namespace vortane
