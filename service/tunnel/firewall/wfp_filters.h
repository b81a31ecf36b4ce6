#pragma once

// The leak plan as Windows Filtering Platform filters, as plain data. Each filter sits at a layer
// where the platform authorises connections (outbound connects and accepted inbound flows, one
// layer per address family and direction), permits or blocks, and carries the conditions that
// pick its traffic; permits outweigh the one block of each layer. The same permits stand in both
// directions, each condition seen from this computer (local port, remote address). Besides, at
// the layer where IP packets arrive, packets for the tunnel's own addresses from any other
// interface are blocked. Applied in a dynamic session, they vanish when the service's engine
// handle closes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

enum class WfpLayer { connectV4, connectV6, acceptV4, acceptV6, inboundPacketV4, inboundPacketV6 };
enum class WfpAction { permit, block };
// The ICMP type is its own field here; the platform carries it in the local port's.
enum class WfpField {
  loopbackFlag,
  localInterface,
  localAddress,
  localPort,
  remoteAddress,
  remotePort,
  protocol,
  icmpType,
  program,  // the application that opens the connection
};
enum class WfpMatch { equal, notEqual };

struct WfpCondition {
  WfpField field;
  std::uint64_t number = 0;                // port, protocol, ICMP type or interface LUID
  std::array<std::uint8_t, 16> address{};  // local or remote address, network order
  WfpMatch match = WfpMatch::equal;
  std::string program;    // for `program`: the executable's full path, UTF-8
  int prefixLength = -1;  // for an address: a range of this many leading bits; -1 the address
};

struct WfpRule {
  WfpLayer layer;
  WfpAction action;
  // 15 for permits, 0 for the block; with a shared local network, 10 for its permits and 12
  // for the block of DNS to it, so the permits of the name servers while reconnecting still
  // outweigh that block.
  std::uint8_t weight;
  std::vector<WfpCondition> conditions;  // all must hold
};

std::vector<WfpRule> wfpFilters(const LeakPlan& plan);

}  // namespace vortane::firewall
