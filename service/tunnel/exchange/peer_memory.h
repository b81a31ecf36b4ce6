#pragma once

// Which peers have spoken the protected exchange with this user before: once one has, the older
// exchange is refused for it from then on, so that someone on the path cannot make it fall back
// to the exchange that a recording opens. A peer is known by its name: a local-network instance
// name, or a gateway's host name. Kept per user (the service runs as its user): Linux in
// $XDG_STATE_HOME/vortane/protected-peers (VORTANE_STATE_DIR overrides the folder), Windows in
// the user's registry, HKCU\Software\Vortane\ProtectedPeers.

#include <memory>
#include <string>

namespace vortane {

class PeerMemory {
 public:
  virtual ~PeerMemory() = default;
  virtual bool remembers(const std::string& name) = 0;
  // False when it could not be kept (the log says so; the run goes on).
  virtual bool remember(const std::string& name) = 0;
};

// The user's own, where this system keeps it.
std::unique_ptr<PeerMemory> userPeerMemory();

}  // namespace vortane
