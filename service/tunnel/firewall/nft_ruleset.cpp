#include "service/tunnel/firewall/nft_ruleset.h"

namespace vortane::firewall {
namespace {

std::string endpointRule(const Endpoint& endpoint) {
  const char* family = endpoint.family == kIpv4 ? "ip" : "ip6";
  const char* transport = endpoint.transport == Transport::tcp ? "tcp" : "udp";
  return std::string("    ") + family + " daddr " + addressText(endpoint) + " " + transport +
         " dport " + std::to_string(endpoint.port) + " accept\n";
}

}  // namespace

std::string nftRuleset(const LeakPlan& plan) {
  std::string text;
  // A table of this name may be left by a run that ended without its socket closing cleanly.
  text += std::string("table inet ") + kNftTable + "\n";
  text += std::string("delete table inet ") + kNftTable + "\n";
  text += std::string("table inet ") + kNftTable + " {\n";
  text += "  flags owner\n";
  text += "  chain output {\n";
  text += "    type filter hook output priority 0; policy drop;\n";
  text += "    oifname \"lo\" accept\n";
  text += "    oifname \"" + plan.tunnelInterface + "\" accept\n";
  for (const Endpoint& endpoint : plan.peerEndpoints) text += endpointRule(endpoint);
  text += "    udp sport 68 udp dport 67 accept\n";
  text += "    udp sport 546 udp dport 547 accept\n";
  text += "    icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, "
          "nd-neighbor-advert } accept\n";
  if (plan.localNetworkPeer) {
    text += "    ip daddr 224.0.0.251 udp dport 5353 accept\n";
    text += "    ip6 daddr ff02::fb udp dport 5353 accept\n";
  }
  text += "  }\n";
  text += "}\n";
  return text;
}

}  // namespace vortane::firewall
