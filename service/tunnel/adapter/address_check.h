#pragma once

// The addresses a peer's session configuration gives the adapter become this computer's routes:
// none may name loopback, multicast, link-local or unspecified addresses, nor lie within a
// network the computer is attached to (the tunnel's own adapter aside, which a reconnect keeps).

#include <vector>

#include "common/netinfo/local_networks.h"
#include "common/result/result.h"
#include "service/tunnel/adapter/adapter.h"

namespace vortane {

// Fails (answerRefused) naming the first address refused and why.
Status checkTunnelAddresses(const AdapterAddresses& addresses,
                            const std::vector<netinfo::AttachedNetwork>& attached);

}  // namespace vortane
