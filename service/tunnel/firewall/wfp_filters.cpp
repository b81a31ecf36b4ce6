#include "service/tunnel/firewall/wfp_filters.h"

namespace vortane::firewall {
namespace {

constexpr std::uint8_t kPermitWeight = 15;
constexpr std::uint8_t kBlockWeight = 0;

WfpCondition number(WfpField field, std::uint64_t value) {
  return {field, value, {}, WfpMatch::equal, {}};
}

WfpCondition address(WfpField field, const std::array<std::uint8_t, 16>& bytes) {
  return {field, 0, bytes, WfpMatch::equal, {}};
}

WfpRule permit(WfpLayer layer, std::vector<WfpCondition> conditions) {
  return {layer, WfpAction::permit, kPermitWeight, std::move(conditions)};
}

WfpLayer connectLayer(int family) {
  return family == kIpv4 ? WfpLayer::connectV4 : WfpLayer::connectV6;
}

void addBothFamilies(std::vector<WfpRule>& filters, const std::vector<WfpCondition>& c) {
  filters.push_back(permit(WfpLayer::connectV4, c));
  filters.push_back(permit(WfpLayer::connectV6, c));
}

// One permit per ICMP type, or one with the allowance's address and ports.
void addAllowance(std::vector<WfpRule>& filters, const FixedAllowance& allowance) {
  const WfpLayer layer = connectLayer(allowance.family);
  const WfpCondition protocol = number(WfpField::protocol, allowance.protocol);
  if (allowance.protocol == kIcmpV6) {
    for (const std::uint8_t type : allowance.icmpTypes) {
      filters.push_back(permit(layer, {protocol, number(WfpField::icmpType, type)}));
    }
    return;
  }
  std::vector<WfpCondition> conditions = {protocol};
  if (allowance.hasRemoteAddress) {
    conditions.push_back(address(WfpField::remoteAddress, allowance.remoteAddress));
  }
  if (allowance.localPort != 0)
    conditions.push_back(number(WfpField::localPort, allowance.localPort));
  if (allowance.remotePort != 0) {
    conditions.push_back(number(WfpField::remotePort, allowance.remotePort));
  }
  filters.push_back(permit(layer, std::move(conditions)));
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
  addBothFamilies(filters, {number(WfpField::loopbackFlag, 1)});
  addBothFamilies(filters, {number(WfpField::localInterface, plan.tunnelLuid)});
  if (plan.reconnecting && !plan.ownProgram.empty()) {
    // The service's own set-ups, where Windows has no mark to tell them by.
    addBothFamilies(filters, {{WfpField::program, 0, {}, WfpMatch::equal, plan.ownProgram}});
  }
  for (const Endpoint& endpoint : plan.peerEndpoints) {
    filters.push_back(
        permit(connectLayer(endpoint.family),
               {address(WfpField::remoteAddress, endpoint.address),
                number(WfpField::remotePort, endpoint.port),
                number(WfpField::protocol, static_cast<std::uint64_t>(endpoint.transport))}));
  }
  for (const FixedAllowance& allowance : fixedAllowances(plan)) addAllowance(filters, allowance);
  filters.push_back({WfpLayer::connectV4, WfpAction::block, kBlockWeight, {}});
  filters.push_back({WfpLayer::connectV6, WfpAction::block, kBlockWeight, {}});
  for (const Endpoint& own : plan.tunnelAddresses) filters.push_back(inboundBlock(plan, own));
  return filters;
}

}  // namespace vortane::firewall
