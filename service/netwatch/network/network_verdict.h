#pragma once

// Which change of the network costs a tunnel its session. The same rules on every system; each
// system only reads its own view of the network.

#include <string>

#include "service/netwatch/network/network_view.h"

namespace vortane::netwatch {

enum class NetworkVerdict {
  keep,        // the session's path is as it was
  newSession,  // the path is gone or moved, or the network came back: make a session at once
  noNetwork,   // nothing to reach a peer through: wait for the network
};

// The data path of the session: what it must find again for the session to go on.
struct SessionPath {
  std::string tunnel;    // the tunnel's own device, never a path to the peer
  std::string underlay;  // the device the data path leaves through; empty when not known
  AddressView local;     // the address it uses; family 0 when not known
};

NetworkVerdict judgeChange(const NetworkView& before, const NetworkView& now,
                           const SessionPath& path);

const char* verdictText(NetworkVerdict verdict);

}  // namespace vortane::netwatch
