#include "service/tunnel/firewall/nft_ruleset.h"

namespace vortane::firewall {
namespace {

const char* familyWord(int family) {
  return family == kIpv4 ? "ip" : "ip6";
}

std::string endpointRule(const Endpoint& endpoint) {
  const char* transport = endpoint.transport == Transport::tcp ? "tcp" : "udp";
  return std::string("    ") + familyWord(endpoint.family) + " daddr " + addressText(endpoint) +
         " " + transport + " dport " + std::to_string(endpoint.port) + " accept\n";
}

std::string allowanceRule(const FixedAllowance& allowance) {
  std::string rule = "    meta nfproto ";
  rule += allowance.family == kIpv4 ? "ipv4" : "ipv6";
  if (allowance.hasRemoteAddress) {
    rule += std::string(" ") + familyWord(allowance.family) + " daddr " +
            addressText(allowance.family, allowance.remoteAddress);
  }
  if (allowance.protocol == kIcmpV6) {
    rule += " icmpv6 type {";
    for (std::size_t i = 0; i < allowance.icmpTypes.size(); ++i) {
      rule += (i == 0 ? " " : ", ") + std::to_string(allowance.icmpTypes[i]);
    }
    rule += " }";
  } else {
    const std::string word = allowance.protocol == kTcp ? " tcp" : " udp";
    if (allowance.localPort != 0) rule += word + " sport " + std::to_string(allowance.localPort);
    if (allowance.remotePort != 0) rule += word + " dport " + std::to_string(allowance.remotePort);
  }
  return rule + " accept\n";
}

// Before routing: the tunnel's own addresses are reachable through the tunnel and loopback
// alone.
std::string inboundRule(const std::string& tunnelInterface, const Endpoint& address) {
  return std::string("    iifname != { \"lo\", \"") + tunnelInterface + "\" } " +
         familyWord(address.family) + " daddr " + addressText(address) + " drop\n";
}

}  // namespace

std::string nftRuleset(const LeakPlan& plan) {
  // A table of this name may be left by a run that ended without its socket closing cleanly:
  // made first if missing, so that its removal cannot fail.
  return std::string("table inet ") + kNftTable + "\n" + nftReplacement(plan);
}

std::string nftReplacement(const LeakPlan& plan) {
  std::string text;
  text += std::string("delete table inet ") + kNftTable + "\n";
  text += std::string("table inet ") + kNftTable + " {\n";
  text += "  flags owner\n";
  text += "  chain output {\n";
  text += "    type filter hook output priority 0; policy drop;\n";
  text += "    oifname \"lo\" accept\n";
  text += "    oifname \"" + plan.tunnelInterface + "\" accept\n";
  for (const Endpoint& endpoint : plan.peerEndpoints) text += endpointRule(endpoint);
  if (plan.reconnecting) text += "    meta mark " + std::to_string(kOwnTrafficMark) + " accept\n";
  for (const FixedAllowance& allowance : fixedAllowances(plan)) text += allowanceRule(allowance);
  text += "  }\n";
  text += "  chain prerouting {\n";
  text += "    type filter hook prerouting priority raw; policy accept;\n";
  for (const Endpoint& address : plan.tunnelAddresses) {
    text += inboundRule(plan.tunnelInterface, address);
  }
  text += "  }\n";
  text += "}\n";
  return text;
}

}  // namespace vortane::firewall
