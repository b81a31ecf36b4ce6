#pragma once

// A peer as discovery found it: the name it is known by (a local-network instance name, or a
// gateway's host name) and whether it announced the protected exchange where a client looks
// before it sends anything: the key "vtx" with the value "cpace1" in its DNS-SD TXT record, or a
// TXT record "vtx=cpace1" beside a gateway's address records.

#include <string>
#include <vector>

namespace vortane {

inline constexpr const char* kExchangeAnnouncement = "vtx=cpace1";

struct PeerIdentity {
  std::string name;
  bool protectedExchange = false;
  // Tried from the memory of this network ahead of the search, not found by it: a set-up that
  // fails with it leaves the run looking.
  bool foundBefore = false;
};

// Whether TXT strings ("key=value" each) announce the protected exchange.
inline bool announcesProtectedExchange(const std::vector<std::string>& strings) {
  for (const std::string& entry : strings) {
    if (entry == kExchangeAnnouncement) return true;
  }
  return false;
}

}  // namespace vortane
