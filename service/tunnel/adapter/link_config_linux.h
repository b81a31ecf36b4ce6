#pragma once

// Network settings of the adapter's link through rtnetlink. Each step tells whether the kernel
// took it, with the kernel's words; the adapter set-up goes on either way.

#include "common/result/result.h"
#include "service/tunnel/adapter/adapter.h"

namespace vortane::linux_link {

Status bringUp(int ifindex, int mtu);
Status addAddresses(int ifindex, const AdapterAddresses& addresses);
// The peer's host routes on the link, then the default routes through the peer (metric 1), in
// that order, IPv4 first.
Status addRoutes(int ifindex, const AdapterAddresses& addresses);
// The link's DNS servers through systemd-resolved when it runs; a failure when it does not.
Status setDnsServers(const char* interfaceName);

}  // namespace vortane::linux_link
