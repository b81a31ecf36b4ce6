#pragma once

// The network this computer is on, as a key to remember things by: the prefixes of its
// attached networks that tell one network from another (loopback and link-local, which every
// network has, are left out), in a fixed order, as a SHA-256 in hexadecimal, so the file keeps
// no list of the networks the user has been on. Empty when nothing is left to tell.

#include <string>
#include <vector>

#include "common/netinfo/local_networks.h"

namespace vortane {

std::string networkKey(const std::vector<netinfo::AttachedNetwork>& networks);

}  // namespace vortane
