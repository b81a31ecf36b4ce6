/*
 * Answers questions about a network snapshot by joining addresses and routes to their links
 * through the link index. Usability and route choice both pass their entries through carries(), so
 * an entry whose link is missing, down, loopback or the tunnel counts for nothing.
 */
#include "service/netwatch/network/network_view.h"

#include <algorithm>

namespace vortane::netwatch {
namespace {

const LinkView* findLink(const NetworkView& view, int index) {
  for (const LinkView& link : view.links) {
    if (link.index == index) return &link;
  }
  return nullptr;
}

// A running link that is neither loopback nor the tunnel.
bool carries(const NetworkView& view, int index, const std::string& tunnel) {
  const LinkView* link = findLink(view, index);
  return link != nullptr && link->running && !link->loopback && link->name != tunnel;
}

}  // namespace

bool usable(const NetworkView& view, const std::string& tunnel) {
  return std::any_of(view.addresses.begin(), view.addresses.end(),
                     [&](const AddressView& a) { return carries(view, a.index, tunnel); });
}

DefaultRouteView bestDefaultRoute(const NetworkView& view, const std::string& tunnel) {
  DefaultRouteView best;
  for (const DefaultRouteView& route : view.defaultRoutes) {
    if (!carries(view, route.index, tunnel)) continue;
    // Index 0 means nothing is chosen yet. Family goes before metric: an IPv4 route with metric
    // 600 beats an IPv6 route with metric 100. On a full tie the route listed first stays.
    const bool better = best.index == 0 || route.family < best.family ||
                        (route.family == best.family && route.metric < best.metric);
    if (better) best = route;
  }
  return best;
}

std::string defaultDevice(const NetworkView& view, const std::string& tunnel) {
  const DefaultRouteView best = bestDefaultRoute(view, tunnel);
  return best.index == 0 ? std::string() : linkName(view, best.index);
}

std::string linkName(const NetworkView& view, int index) {
  const LinkView* link = findLink(view, index);
  return link == nullptr ? std::string() : link->name;
}

}  // namespace vortane::netwatch
