#pragma once

// What the tunnel needs from the program that runs it, handed in once before any peer can be
// reached: where its states go, how discovery is ended, and the user's choices.

#include <string>

#include "common/pipes/state_codes.h"
#include "service/tunnel/crypto/key_material.h"

namespace vortane {

class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Publishes a state change; a report of `stoped` ends the process.
  virtual void reportState(ServiceState state, ServiceErrorCode error) = 0;
  virtual ServiceState currentState() = 0;
  // Called once the first peer is taken: no other provider may go on looking.
  virtual void endDiscovery() = 0;
  // A running session was lost and its tunnel is held (adapter, routes, leak rules): look for
  // the peer again, on a thread of the host's, until a session runs or the user stops.
  virtual void sessionLost() = 0;
};

struct SessionStart {
  SessionHost* host = nullptr;
  std::string siteId;
  bool flag = false;
  PinDigest pinDigest{};
};

// Once per run, before discovery starts.
void prepareSession(SessionStart start);

}  // namespace vortane
