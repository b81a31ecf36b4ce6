#include "service/tunnel/firewall/nft_ruleset.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vortane::firewall {
namespace {

constexpr std::uint8_t kNfprotoIpv4 = 2, kNfprotoIpv6 = 10;
constexpr std::uint8_t kIpv4DestinationOffset = 16, kIpv6DestinationOffset = 24;
constexpr std::uint8_t kSourcePortOffset = 0, kDestinationPortOffset = 2;
constexpr std::size_t kInterfaceNameSize = 16;

NftMatch familyMatch(int family) {
  return {NftField::nfproto, 0, true, {family == kIpv4 ? kNfprotoIpv4 : kNfprotoIpv6}};
}

NftMatch destinationMatch(int family, const std::array<std::uint8_t, 16>& address) {
  const bool v4 = family == kIpv4;
  return {NftField::networkHeader, v4 ? kIpv4DestinationOffset : kIpv6DestinationOffset, true,
          std::vector<std::uint8_t>(address.begin(), address.begin() + (v4 ? 4 : 16))};
}

NftMatch prefixMatch(const Prefix& prefix) {
  NftMatch match = destinationMatch(prefix.family, prefix.address);
  match.mask.assign(match.value.size(), 0);
  for (int bit = 0; bit < prefix.length; ++bit) {
    match.mask[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
  }
  return match;
}

NftMatch portMatch(std::uint8_t offset, std::uint16_t port) {
  return {NftField::transportHeader,
          offset,
          true,
          {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xff)}};
}

NftMatch interfaceMatch(NftField field, bool equal, const std::string& name) {
  std::vector<std::uint8_t> value(kInterfaceNameSize, 0);
  std::memcpy(value.data(), name.data(), std::min(name.size(), kInterfaceNameSize - 1));
  return {field, 0, equal, std::move(value)};
}

NftRule endpointRule(const Endpoint& endpoint) {
  return {{familyMatch(endpoint.family),
           destinationMatch(endpoint.family, endpoint.address),
           {NftField::l4proto, 0, true, {static_cast<std::uint8_t>(endpoint.transport)}},
           portMatch(kDestinationPortOffset, endpoint.port)}};
}

// One rule per ICMPv6 type: a set would need a set of our own in the table for the same effect.
std::vector<NftRule> allowanceRules(const FixedAllowance& allowance) {
  NftRule rule{{familyMatch(allowance.family)}};
  if (allowance.hasRemoteAddress) {
    rule.matches.push_back(destinationMatch(allowance.family, allowance.remoteAddress));
  }
  rule.matches.push_back({NftField::l4proto, 0, true, {allowance.protocol}});
  if (allowance.protocol == kIcmpV6) {
    std::vector<NftRule> rules;
    for (std::uint8_t type : allowance.icmpTypes) {
      rules.push_back(rule);
      rules.back().matches.push_back({NftField::transportHeader, 0, true, {type}});
    }
    return rules;
  }
  if (allowance.localPort != 0) {
    rule.matches.push_back(portMatch(kSourcePortOffset, allowance.localPort));
  }
  if (allowance.remotePort != 0) {
    rule.matches.push_back(portMatch(kDestinationPortOffset, allowance.remotePort));
  }
  return {rule};
}

// The connectivity check's own web requests, while reconnecting: its control group's TCP to the
// HTTP and HTTPS ports, nothing else of it.
std::vector<NftRule> connectivityCheckRules(const ConnectivityCheck& check) {
  std::vector<std::uint8_t> id(sizeof(check.cgroupId));
  std::memcpy(id.data(), &check.cgroupId, id.size());
  std::vector<NftRule> rules;
  for (const std::uint16_t port : {std::uint16_t{80}, std::uint16_t{443}}) {
    rules.push_back({{{NftField::socketCgroup, check.cgroupLevel, true, id},
                      {NftField::l4proto, 0, true, {kTcp}},
                      portMatch(kDestinationPortOffset, port)}});
  }
  return rules;
}

// A shared range: everything passes but DNS, which stays in the tunnel.
void addSharedRules(std::vector<NftRule>& rules, const Prefix& prefix) {
  for (const std::uint8_t transport : {kTcp, kUdp}) {
    rules.push_back({{familyMatch(prefix.family),
                      prefixMatch(prefix),
                      {NftField::l4proto, 0, true, {transport}},
                      portMatch(kDestinationPortOffset, 53)},
                     NftVerdict::drop});
  }
  rules.push_back({{familyMatch(prefix.family), prefixMatch(prefix)}});
}

NftRule markRule() {
  std::vector<std::uint8_t> mark(sizeof(kOwnTrafficMark));
  std::memcpy(mark.data(), &kOwnTrafficMark, mark.size());
  return {{{NftField::mark, 0, true, std::move(mark)}}};
}

// Before routing: the tunnel's own addresses are reachable through the tunnel and loopback
// alone.
NftRule inboundRule(const std::string& tunnelInterface, const Endpoint& address) {
  return {{interfaceMatch(NftField::inputInterface, false, "lo"),
           interfaceMatch(NftField::inputInterface, false, tunnelInterface),
           familyMatch(address.family), destinationMatch(address.family, address.address)},
          NftVerdict::drop};
}

}  // namespace

NftTable nftTable(const LeakPlan& plan) {
  NftTable table;
  table.output.push_back({{interfaceMatch(NftField::outputInterface, true, "lo")}});
  table.output.push_back({{interfaceMatch(NftField::outputInterface, true, plan.tunnelInterface)}});
  for (const Endpoint& endpoint : plan.peerEndpoints) {
    table.output.push_back(endpointRule(endpoint));
  }
  if (plan.reconnecting) table.output.push_back(markRule());
  if (plan.reconnecting && plan.connectivityCheck.cgroupId != 0) {
    for (NftRule& rule : connectivityCheckRules(plan.connectivityCheck)) {
      table.output.push_back(std::move(rule));
    }
  }
  for (const FixedAllowance& allowance : fixedAllowances(plan)) {
    for (NftRule& rule : allowanceRules(allowance)) table.output.push_back(std::move(rule));
  }
  // After the allowances: the name servers' own while reconnecting go before the DNS drops.
  for (const Prefix& prefix : plan.sharedNetworks) addSharedRules(table.output, prefix);
  for (const Endpoint& address : plan.tunnelAddresses) {
    table.prerouting.push_back(inboundRule(plan.tunnelInterface, address));
  }
  return table;
}

}  // namespace vortane::firewall
