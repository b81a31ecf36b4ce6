#pragma once

// What the tunnel needs from the run that owns it: where its states go, how discovery is
// ended, and who looks for the peer again after a loss.

#include "common/pipes/state_codes.h"

namespace vortane {

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Publishes a state change; a report of `stoped` ends the run.
  virtual void reportState(ServiceState state, ServiceErrorCode error) = 0;
  virtual ServiceState currentState() = 0;
  // Called once the first peer is taken: no other provider may go on looking.
  virtual void endDiscovery() = 0;
  // A running session was lost and its tunnel is held (adapter, routes, leak rules): look for
  // the peer again, on a thread of the host's, until a session runs or the user stops.
  virtual void sessionLost() = 0;
  // What the states of a reconnect carry now: connectionLost, or a word for the user.
  virtual ServiceErrorCode reconnectCause() = 0;
};

}  // namespace vortane
