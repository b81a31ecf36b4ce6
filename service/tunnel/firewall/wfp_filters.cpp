#include "service/tunnel/firewall/wfp_filters.h"

namespace vortane::firewall {
namespace {

constexpr std::uint8_t kPermitWeight = 15;
constexpr std::uint8_t kBlockWeight = 0;
constexpr std::uint64_t kUdp = 17;
constexpr std::uint64_t kIcmpV6 = 58;
constexpr std::uint64_t kRouterSolicit = 133;
constexpr std::uint64_t kNeighborAdvert = 136;

WfpCondition number(WfpField field, std::uint64_t value) {
  return {field, value, {}};
}

WfpCondition address(const std::array<std::uint8_t, 16>& bytes) {
  return {WfpField::remoteAddress, 0, bytes};
}

WfpRule permit(WfpLayer layer, std::vector<WfpCondition> conditions) {
  return {layer, WfpAction::permit, kPermitWeight, std::move(conditions)};
}

std::array<std::uint8_t, 16> v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {a, b, c, d};
}

void addBothFamilies(std::vector<WfpRule>& filters, const std::vector<WfpCondition>& c) {
  filters.push_back(permit(WfpLayer::connectV4, c));
  filters.push_back(permit(WfpLayer::connectV6, c));
}

}  // namespace

std::vector<WfpRule> wfpFilters(const LeakPlan& plan) {
  std::vector<WfpRule> filters;
  addBothFamilies(filters, {number(WfpField::loopbackFlag, 1)});
  addBothFamilies(filters, {number(WfpField::localInterface, plan.tunnelLuid)});
  for (const Endpoint& endpoint : plan.peerEndpoints) {
    const WfpLayer layer = endpoint.family == kIpv4 ? WfpLayer::connectV4 : WfpLayer::connectV6;
    filters.push_back(permit(
        layer, {address(endpoint.address), number(WfpField::remotePort, endpoint.port),
                number(WfpField::protocol, static_cast<std::uint64_t>(endpoint.transport))}));
  }
  filters.push_back(permit(WfpLayer::connectV4,
                           {number(WfpField::protocol, kUdp), number(WfpField::remotePort, 67)}));
  filters.push_back(permit(WfpLayer::connectV6,
                           {number(WfpField::protocol, kUdp), number(WfpField::remotePort, 547)}));
  for (std::uint64_t type = kRouterSolicit; type <= kNeighborAdvert; ++type) {
    filters.push_back(permit(WfpLayer::connectV6, {number(WfpField::protocol, kIcmpV6),
                                                   number(WfpField::icmpType, type)}));
  }
  if (plan.localNetworkPeer) {
    filters.push_back(permit(WfpLayer::connectV4,
                             {address(v4(224, 0, 0, 251)), number(WfpField::remotePort, 5353),
                              number(WfpField::protocol, kUdp)}));
    std::array<std::uint8_t, 16> multicast{0xff, 0x02};
    multicast[15] = 0xfb;
    filters.push_back(
        permit(WfpLayer::connectV6, {address(multicast), number(WfpField::remotePort, 5353),
                                     number(WfpField::protocol, kUdp)}));
  }
  filters.push_back({WfpLayer::connectV4, WfpAction::block, kBlockWeight, {}});
  filters.push_back({WfpLayer::connectV6, WfpAction::block, kBlockWeight, {}});
  return filters;
}

}  // namespace vortane::firewall
