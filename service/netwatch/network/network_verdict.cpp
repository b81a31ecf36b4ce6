/*
 * Decides whether a session outlives a network change by comparing the snapshots before and after
 * it. The tests run in a fixed order and the first that fails settles the verdict: no usable
 * network now, none before, the session's address or device lost, the best default route moved.
 */
#include "service/netwatch/network/network_verdict.h"

#include <algorithm>

namespace vortane::netwatch {
namespace {

// The link index is not compared, so an address that moved to another link still counts as
// present.
bool hasAddress(const NetworkView& view, const AddressView& wanted) {
  return std::any_of(view.addresses.begin(), view.addresses.end(), [&](const AddressView& a) {
    return a.family == wanted.family && a.bytes == wanted.bytes;
  });
}

bool linkRuns(const NetworkView& view, const std::string& name) {
  return std::any_of(view.links.begin(), view.links.end(),
                     [&](const LinkView& link) { return link.name == name && link.running; });
}

// A metric change alone leaves the packets where they were.
bool sameWayOut(const DefaultRouteView& a, const DefaultRouteView& b) {
  return a.index == b.index && a.family == b.family && a.gateway == b.gateway;
}

}  // namespace

NetworkVerdict judgeChange(const NetworkView& before, const NetworkView& now,
                           const SessionPath& path) {
  if (!usable(now, path.tunnel)) return NetworkVerdict::noNetwork;
  // A session that outlived an outage may be one the peer has long given up.
  if (!usable(before, path.tunnel)) return NetworkVerdict::newSession;
  // An address of family 0 or an empty underlay name skips its test, so an unknown path cannot end
  // a session by itself.
  if (path.local.family != 0 && !hasAddress(now, path.local)) return NetworkVerdict::newSession;
  if (!path.underlay.empty() && !linkRuns(now, path.underlay)) return NetworkVerdict::newSession;
  // With no default route in either view both sides are the empty route with index 0, which
  // compares equal, and the session is kept.
  if (!sameWayOut(bestDefaultRoute(before, path.tunnel), bestDefaultRoute(now, path.tunnel))) {
    return NetworkVerdict::newSession;
  }
  return NetworkVerdict::keep;
}

const char* verdictText(NetworkVerdict verdict) {
  switch (verdict) {
    case NetworkVerdict::keep:
      return "the session's path is unchanged";
    case NetworkVerdict::newSession:
      return "the session's path changed";
    case NetworkVerdict::noNetwork:
      return "no usable network";
  }
  return "?";
}

}  // namespace vortane::netwatch
