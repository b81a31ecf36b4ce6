#include "service/tunnel/firewall/wfp_filters.h"

namespace vortane::firewall {
namespace {

constexpr std::uint8_t kPermitWeight = 15;
constexpr std::uint8_t kBlockWeight = 0;
constexpr std::uint8_t kSharedPermitWeight = 10;
constexpr std::uint8_t kSharedDnsBlockWeight = 12;
constexpr std::uint16_t kDnsPort = 53;

enum class Direction { outbound, inbound };

WfpCondition number(WfpField field, std::uint64_t value) {
  return {field, value, {}, WfpMatch::equal, {}};
}

WfpCondition address(WfpField field, const std::array<std::uint8_t, 16>& bytes) {
  return {field, 0, bytes, WfpMatch::equal, {}};
}

WfpRule permit(WfpLayer layer, std::vector<WfpCondition> conditions) {
  return {layer, WfpAction::permit, kPermitWeight, std::move(conditions)};
}

WfpLayer layerOf(int family, Direction direction) {
  if (direction == Direction::outbound) {
    return family == kIpv4 ? WfpLayer::connectV4 : WfpLayer::connectV6;
  }
  return family == kIpv4 ? WfpLayer::acceptV4 : WfpLayer::acceptV6;
}

void addBothFamilies(std::vector<WfpRule>& filters, Direction direction,
                     const std::vector<WfpCondition>& c) {
  filters.push_back(permit(layerOf(kIpv4, direction), c));
  filters.push_back(permit(layerOf(kIpv6, direction), c));
}

// The allowance's protocol, then the remote address if any, then its ports.
std::vector<WfpCondition> conditionsOf(const FixedAllowance& allowance,
                                       const std::array<std::uint8_t, 16>* remote) {
  std::vector<WfpCondition> conditions = {number(WfpField::protocol, allowance.protocol)};
  if (remote != nullptr) conditions.push_back(address(WfpField::remoteAddress, *remote));
  if (allowance.localPort != 0) {
    conditions.push_back(number(WfpField::localPort, allowance.localPort));
  }
  if (allowance.remotePort != 0) {
    conditions.push_back(number(WfpField::remotePort, allowance.remotePort));
  }
  return conditions;
}

// Where a client's DHCP messages may go: the broadcast address (a new lease), or a server an
// adapter leases from (a renewal). DHCPv6 clients speak only to the servers' multicast group.
std::vector<std::array<std::uint8_t, 16>> dhcpServerSide(const LeakPlan& plan,
                                                         const FixedAllowance& allowance) {
  if (allowance.kind == AllowanceKind::dhcp6) {
    return {{0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}};
  }
  std::vector<std::array<std::uint8_t, 16>> servers = {{255, 255, 255, 255}};
  for (const Endpoint& server : plan.dhcpServers) {
    if (server.family == kIpv4) servers.push_back(server.address);
  }
  return servers;
}

// One permit per ICMP type, or per server side of DHCP, or one with the allowance's address and
// ports. Inbound, DHCP answers and multicast DNS come from addresses nobody can know before.
void addAllowance(std::vector<WfpRule>& filters, const LeakPlan& plan,
                  const FixedAllowance& allowance, Direction direction) {
  const WfpLayer layer = layerOf(allowance.family, direction);
  if (allowance.protocol == kIcmpV6) {
    for (const std::uint8_t type : allowance.icmpTypes) {
      filters.push_back(permit(layer, {number(WfpField::protocol, allowance.protocol),
                                       number(WfpField::icmpType, type)}));
    }
    return;
  }
  const bool dhcp = allowance.kind == AllowanceKind::dhcp || allowance.kind == AllowanceKind::dhcp6;
  if (dhcp && direction == Direction::outbound) {
    for (const auto& server : dhcpServerSide(plan, allowance)) {
      filters.push_back(permit(layer, conditionsOf(allowance, &server)));
    }
    return;
  }
  // Inbound, an answer comes from whichever server or responder sends it (multicast DNS to the
  // group, whose address is then the local one).
  const bool fromAnywhere =
      dhcp || (direction == Direction::inbound && allowance.kind == AllowanceKind::multicastDns);
  const bool named = allowance.hasRemoteAddress && !fromAnywhere;
  filters.push_back(
      permit(layer, conditionsOf(allowance, named ? &allowance.remoteAddress : nullptr)));
}

void addPermits(std::vector<WfpRule>& filters, const LeakPlan& plan, Direction direction) {
  addBothFamilies(filters, direction, {number(WfpField::loopbackFlag, 1)});
  addBothFamilies(filters, direction, {number(WfpField::localInterface, plan.tunnelLuid)});
  if (plan.reconnecting && !plan.ownProgram.empty()) {
    // The service's own set-ups, where Windows has no mark to tell them by.
    addBothFamilies(filters, direction,
                    {{WfpField::program, 0, {}, WfpMatch::equal, plan.ownProgram}});
  }
  for (const Endpoint& endpoint : plan.peerEndpoints) {
    filters.push_back(
        permit(layerOf(endpoint.family, direction),
               {address(WfpField::remoteAddress, endpoint.address),
                number(WfpField::remotePort, endpoint.port),
                number(WfpField::protocol, static_cast<std::uint64_t>(endpoint.transport))}));
  }
  for (const FixedAllowance& allowance : fixedAllowances(plan)) {
    addAllowance(filters, plan, allowance, direction);
  }
}

// A shared range: reached both ways outside the tunnel, but for DNS to it.
void addShared(std::vector<WfpRule>& filters, const Prefix& prefix) {
  WfpCondition range{WfpField::remoteAddress, 0,  prefix.address,
                     WfpMatch::equal,         {}, prefix.length};
  for (const Direction direction : {Direction::outbound, Direction::inbound}) {
    filters.push_back(
        {layerOf(prefix.family, direction), WfpAction::permit, kSharedPermitWeight, {range}});
  }
  for (const std::uint8_t transport : {kTcp, kUdp}) {
    filters.push_back(
        {layerOf(prefix.family, Direction::outbound),
         WfpAction::block,
         kSharedDnsBlockWeight,
         {range, number(WfpField::protocol, transport), number(WfpField::remotePort, kDnsPort)}});
  }
}

WfpRule inboundBlock(const LeakPlan& plan, const Endpoint& own) {
  WfpCondition elsewhere = number(WfpField::localInterface, plan.tunnelLuid);
  elsewhere.match = WfpMatch::notEqual;
  return {own.family == kIpv4 ? WfpLayer::inboundPacketV4 : WfpLayer::inboundPacketV6,
          WfpAction::block,
          kBlockWeight,
          {address(WfpField::localAddress, own.address), elsewhere}};
}

}  // namespace

std::vector<WfpRule> wfpFilters(const LeakPlan& plan) {
  std::vector<WfpRule> filters;
  for (const Direction direction : {Direction::outbound, Direction::inbound}) {
    addPermits(filters, plan, direction);
  }
  for (const Prefix& prefix : plan.sharedNetworks) addShared(filters, prefix);
  for (const WfpLayer layer :
       {WfpLayer::connectV4, WfpLayer::connectV6, WfpLayer::acceptV4, WfpLayer::acceptV6}) {
    filters.push_back({layer, WfpAction::block, kBlockWeight, {}});
  }
  for (const Endpoint& own : plan.tunnelAddresses) filters.push_back(inboundBlock(plan, own));
  return filters;
}

}  // namespace vortane::firewall
