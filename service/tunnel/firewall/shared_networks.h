#pragma once

// What sharing the local network opens: an attached network only where its whole prefix lies in
// a private (10/8, 172.16/12, 192.168/16), link-local (169.254/16, fe80::/10) or unique-local
// (fc00::/7) range, since a network that calls a public range its own could otherwise pull
// any destination out of the tunnel; and local multicast and broadcast (224.0.0.0/24, 239/8,
// 255.255.255.255, ff02::/16).

#include <string>
#include <vector>

#include "common/netinfo/local_networks.h"
#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

// The ranges to share for these attached networks (those on `tunnelDevice` left out): each
// sharable one as its network (host bits cleared, once), then local multicast and broadcast.
std::vector<Prefix> sharedNetworks(const std::vector<netinfo::AttachedNetwork>& attached,
                                   const std::string& tunnelDevice);

}  // namespace vortane::firewall
