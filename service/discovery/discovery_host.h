#pragma once

// What discovery needs from the run that owns it: whether the run is still looking, and where
// a peer goes once a provider has reached it.

#include "common/net/socket_os.h"
#include "common/pipes/state_codes.h"

namespace vortane {

class DiscoveryHost {
 public:
  virtual ~DiscoveryHost() = default;
  virtual ServiceState currentState() = 0;
  // A provider reached a peer: its set-up runs on the calling thread.
  virtual void handOver(net::Socket socket, bool localNetwork) = 0;
};

}  // namespace vortane
