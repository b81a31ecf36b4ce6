#pragma once

// Network settings of the adapter's link through rtnetlink. Each step reports whether the
// kernel accepted it; the adapter set-up goes on either way.

#include "service/tunnel/adapter/adapter.h"

namespace vortane::linux_link {

bool bringUp(int ifindex, int mtu);
bool addAddresses(int ifindex, const AdapterAddresses& addresses);
// The peer's host routes on the link, then the default routes through the peer (metric 1), in
// that order, IPv4 first.
bool addRoutes(int ifindex, const AdapterAddresses& addresses);
// The link's DNS servers through systemd-resolved when it runs; false when it does not.
bool setDnsServers(const char* interfaceName);

}  // namespace vortane::linux_link
