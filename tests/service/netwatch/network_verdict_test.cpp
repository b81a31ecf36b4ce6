// Which changes of the network cost a tunnel its session, judged from views made by hand: the
// same table holds on every system.

#include "service/netwatch/network/network_verdict.h"

#include <gtest/gtest.h>

namespace vortane::netwatch {
namespace {

AddressView v4(int index, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  AddressView address;
  address.index = index;
  address.family = 4;
  address.bytes = {a, b, c, d};
  return address;
}

DefaultRouteView via(int index, std::uint8_t last, std::uint32_t metric = 100) {
  DefaultRouteView route;
  route.index = index;
  route.family = 4;
  route.metric = metric;
  route.gateway = {192, 168, 1, last};
  return route;
}

// A laptop: loopback, wired (2) and wireless (3) links, and the tunnel (9).
NetworkView laptop() {
  NetworkView view;
  view.links = {{1, "lo", true, true},
                {2, "eth0", true, false},
                {3, "wlan0", true, false},
                {9, "VORTANE", true, false}};
  view.addresses = {v4(1, 127, 0, 0, 1), v4(2, 192, 168, 1, 20), v4(3, 10, 0, 0, 7),
                    v4(9, 10, 77, 0, 2)};
  view.defaultRoutes = {via(2, 1), via(3, 254, 600)};
  DefaultRouteView tunnel;
  tunnel.index = 9;
  tunnel.family = 4;
  tunnel.metric = 1;
  view.defaultRoutes.push_back(tunnel);
  return view;
}

const SessionPath kPath{"VORTANE", "eth0", v4(2, 192, 168, 1, 20)};

TEST(NetworkVerdict, JudgesEachChangeOfTheSessionsPath) {
  const struct {
    const char* change;
    void (*apply)(NetworkView&);
    NetworkVerdict verdict;
  } cases[] = {
      {"nothing", [](NetworkView&) {}, NetworkVerdict::keep},
      {"the tunnel's own device goes down", [](NetworkView& v) { v.links[3].running = false; },
       NetworkVerdict::keep},
      {"only the metric of the way out changes",
       [](NetworkView& v) { v.defaultRoutes[0].metric = 50; }, NetworkVerdict::keep},
      {"another address joins the wired link",
       [](NetworkView& v) { v.addresses.push_back(v4(2, 192, 168, 1, 21)); }, NetworkVerdict::keep},
      {"the wireless link goes away", [](NetworkView& v) { v.links[2].running = false; },
       NetworkVerdict::keep},
      {"the session's address is gone",
       [](NetworkView& v) { v.addresses[1] = v4(2, 192, 168, 1, 30); }, NetworkVerdict::newSession},
      {"the underlay loses its carrier, wireless is left",
       [](NetworkView& v) { v.links[1].running = false; }, NetworkVerdict::newSession},
      {"the default route moves to another gateway",
       [](NetworkView& v) { v.defaultRoutes[0].gateway[3] = 2; }, NetworkVerdict::newSession},
      {"the default route moves to wireless",
       [](NetworkView& v) { v.defaultRoutes.erase(v.defaultRoutes.begin()); },
       NetworkVerdict::newSession},
      {"every link but loopback and the tunnel is down",
       [](NetworkView& v) { v.links[1].running = v.links[2].running = false; },
       NetworkVerdict::noNetwork},
      {"no address is left but loopback's and the tunnel's",
       [](NetworkView& v) {
         v.addresses = {v.addresses[0], v.addresses[3]};
       },
       NetworkVerdict::noNetwork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    NetworkView now = laptop();
    c.apply(now);
    EXPECT_EQ(judgeChange(laptop(), now, kPath), c.verdict);
  }
}

TEST(NetworkVerdict, TheNetworksReturnIsANewSession) {
  NetworkView gone = laptop();
  gone.links[1].running = gone.links[2].running = false;
  EXPECT_EQ(judgeChange(gone, laptop(), kPath), NetworkVerdict::newSession);
  // Between sessions nothing is known of the path: only the network's presence counts.
  EXPECT_EQ(judgeChange(laptop(), laptop(), SessionPath{"VORTANE", "", {}}), NetworkVerdict::keep);
}

TEST(NetworkView, TheWayOutLeavesTheTunnelAndDeadLinksOut) {
  NetworkView view = laptop();
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "eth0");
  view.links[1].running = false;
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "wlan0");
  view.links[2].running = false;
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "");
  EXPECT_FALSE(usable(view, "VORTANE"));
  // Seen without leaving anything out, the tunnel itself would be the way out.
  EXPECT_EQ(defaultDevice(view, ""), "VORTANE");
}

}  // namespace
}  // namespace vortane::netwatch
