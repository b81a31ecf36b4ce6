#pragma once

// Where the run's peer answered, per network: one entry (peer_entry.h) for each network key
// (network_key.h), the newest kept. Kept per user, as the service runs as its user: Linux in
// network-peers in the state folder (common/settings/state_folder.h), at most 64 networks;
// Windows in the user's registry, HKCU\Software\Vortane\NetworkPeers.

#include <memory>
#include <string>

namespace vortane {

class PeerBook {
 public:
  virtual ~PeerBook() = default;
  // The entry kept for `network`, or empty.
  virtual std::string entryFor(const std::string& network) = 0;
  // Replaces the network's entry. False when it could not be kept (the run goes on).
  virtual bool keep(const std::string& network, const std::string& entry) = 0;
};

// The user's own, where this system keeps it.
std::unique_ptr<PeerBook> userPeerBook();

}  // namespace vortane
