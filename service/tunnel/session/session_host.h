#pragma once

// What the tunnel needs from the run that owns it: where its states are published, how
// discovery is ended, and what follows when a session comes up, is lost, or the run ends by
// itself. Decisions read the run's phase (run_phase.h), never what was published.

#include "common/net/socket_os.h"
#include "common/pipes/state_codes.h"
#include "service/tunnel/exchange/peer_identity.h"

namespace vortane {

// A peer a session ran with: its control endpoint, whether it is a phone on the local network
// (an internet gateway is greeted first under the older exchange), and who it is.
struct LastPeer {
  net::SocketAddress control;
  bool localNetwork = false;
  PeerIdentity identity;
};

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Publishes a state to the window (and the log).
  virtual void reportState(ServiceState state, ServiceErrorCode error) = 0;
  // Called once a peer is taken: no provider may go on looking.
  virtual void endDiscovery() = 0;
  // A session runs (the first, or one made again).
  virtual void sessionUp() = 0;
  // The run's first session runs with `peer`: the host may remember where it was found.
  virtual void peerServed(const LastPeer& peer) = 0;
  // The first set-up failed with a peer found on this network before, ahead of the search:
  // nothing was up yet, the run looks for its peer again as at its start.
  virtual void searchAgain() = 0;
  // A running session was lost and its tunnel is held (adapter, routes, leak rules): look for
  // the peer again, on a thread of the host's, until a session runs or the user stops.
  virtual void sessionLost() = 0;
  // What the states of a reconnect carry now: connectionLost, or a word for the user.
  virtual ServiceErrorCode reconnectCause() = 0;
  // The run ended by itself (`stoped` was published): the host winds it down.
  virtual void runOver() = 0;
};

}  // namespace vortane
