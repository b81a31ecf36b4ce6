#include "service/tunnel/firewall/leak_plan.h"

#include <cstdio>
#include <vector>

namespace vortane::firewall {

std::string addressText(int family, const std::array<std::uint8_t, 16>& address) {
  char text[48];
  const std::uint8_t* a = address.data();
  if (family == kIpv4) {
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
  }
  // Full form, group by group: every reader takes it, and no shortening rules to get wrong.
  std::string full;
  for (int group = 0; group < 8; ++group) {
    std::snprintf(text, sizeof(text), group == 0 ? "%x" : ":%x",
                  a[2 * group] << 8 | a[2 * group + 1]);
    full += text;
  }
  return full;
}

std::vector<FixedAllowance> fixedAllowances(const LeakPlan& plan) {
  constexpr std::uint16_t kDhcpClient = 68, kDhcpServer = 67;
  constexpr std::uint16_t kDhcp6Client = 546, kDhcp6Server = 547;
  constexpr std::uint16_t kMulticastDns = 5353;
  // Router solicitation and advertisement, neighbour solicitation and advertisement.
  const std::vector<std::uint8_t> neighbourDiscovery = {133, 134, 135, 136};
  std::vector<FixedAllowance> allowances = {
      {"DHCP", kIpv4, kUdp, kDhcpClient, kDhcpServer, false, {}, {}, AllowanceKind::dhcp},
      {"DHCPv6", kIpv6, kUdp, kDhcp6Client, kDhcp6Server, false, {}, {}, AllowanceKind::dhcp6},
      {"neighbour discovery",
       kIpv6,
       kIcmpV6,
       0,
       0,
       false,
       {},
       neighbourDiscovery,
       AllowanceKind::neighbourDiscovery},
  };
  if (plan.reconnecting) {
    constexpr std::uint16_t kDns = 53;
    for (const Endpoint& server : plan.nameServers) {
      for (const std::uint8_t protocol : {kUdp, kTcp}) {
        allowances.push_back({"name server",
                              server.family,
                              protocol,
                              0,
                              kDns,
                              true,
                              server.address,
                              {},
                              AllowanceKind::nameServer});
      }
    }
  }
  if (plan.localNetworkPeer || plan.reconnecting) {
    allowances.push_back({"multicast DNS",
                          kIpv4,
                          kUdp,
                          0,
                          kMulticastDns,
                          true,
                          {224, 0, 0, 251},
                          {},
                          AllowanceKind::multicastDns});
    std::array<std::uint8_t, 16> group{0xff, 0x02};
    group[15] = 0xfb;
    allowances.push_back({"multicast DNS",
                          kIpv6,
                          kUdp,
                          0,
                          kMulticastDns,
                          true,
                          group,
                          {},
                          AllowanceKind::multicastDns});
  }
  return allowances;
}

namespace {

std::string endpointsText(const std::vector<Endpoint>& endpoints, bool withPorts) {
  std::string text;
  for (const Endpoint& endpoint : endpoints) {
    if (!text.empty()) text += ", ";
    if (withPorts) text += endpoint.transport == Transport::tcp ? "tcp " : "udp ";
    text += addressText(endpoint.family, endpoint.address);
    if (withPorts) text += " port " + std::to_string(endpoint.port);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

std::string planText(const LeakPlan& plan) {
  std::string shared;
  for (const Prefix& prefix : plan.sharedNetworks) {
    if (!shared.empty()) shared += ", ";
    shared += addressText(prefix.family, prefix.address) + "/" + std::to_string(prefix.length);
  }
  return "through the tunnel " + plan.tunnelInterface + " (its addresses " +
         endpointsText(plan.tunnelAddresses, false) + "); outside it only the peer (" +
         endpointsText(plan.peerEndpoints, true) + "), DHCP (servers " +
         endpointsText(plan.dhcpServers, false) + "), neighbour discovery" +
         (plan.localNetworkPeer || plan.reconnecting ? ", multicast DNS" : "") +
         (plan.reconnecting ? ", the service's own set-ups, name servers " +
                                  endpointsText(plan.nameServers, false)
                            : std::string()) +
         (shared.empty() ? std::string() : ", the shared local networks " + shared + " (no DNS)");
}

}  // namespace vortane::firewall
