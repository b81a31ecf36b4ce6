// Which changes of the network cost a tunnel its session, judged from views made by hand: the
// same table holds on every system.

#include "service/netwatch/network/network_verdict.h"

#include <gtest/gtest.h>

#include "tests/support/network_views.h"

namespace vortane::netwatch {
namespace {

using testing_network::laptop;
using testing_network::v4;
using testing_network::via;

// The tunnel's device, the device that carries the session, and the session's local address, which
// sits on the wired link.
const SessionPath kPath{"VORTANE", "eth0", v4(2, 192, 168, 1, 20)};

TEST(NetworkVerdict, JudgesEachChangeOfTheSessionsPath) {
  const struct {
    const char* change;
    // A plain function pointer, so the lambdas capture nothing and edit laptop() by position:
    // links 0 to 3 are loopback, wired, wireless and tunnel, and addresses 0, 1 and 3 belong to
    // loopback, the session and the tunnel. Reordering laptop() would change what these cases
    // test.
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
         // The braces copy both addresses before the assignment replaces the vector they are read
         // from.
         v.addresses = {v.addresses[0], v.addresses[3]};
       },
       NetworkVerdict::noNetwork},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts from a fresh view, so no edit carries over into the next one.
    NetworkView now = laptop();
    c.apply(now);
    EXPECT_EQ(judgeChange(laptop(), now, kPath), c.verdict);
  }
}

TEST(NetworkVerdict, TheNetworksReturnIsANewSession) {
  NetworkView gone = laptop();
  gone.links[1].running = gone.links[2].running = false;
  // The session's path is whole in the new view, and with laptop() on both sides the verdict is
  // keep. What decides here is that the earlier view had no network.
  EXPECT_EQ(judgeChange(gone, laptop(), kPath), NetworkVerdict::newSession);
  // Between sessions nothing is known of the path: only the network's presence counts.
  EXPECT_EQ(judgeChange(laptop(), laptop(), SessionPath{"VORTANE", "", {}}), NetworkVerdict::keep);
}

TEST(NetworkView, TheWayOutLeavesTheTunnelAndDeadLinksOut) {
  NetworkView view = laptop();
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "eth0");
  // The wired default route stays in the view; it is passed over because its link no longer runs.
  view.links[1].running = false;
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "wlan0");
  view.links[2].running = false;
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "");
  // The tunnel still runs and has its address, but the device named here does not count as a
  // network.
  EXPECT_FALSE(usable(view, "VORTANE"));
  // Seen without leaving anything out, the tunnel itself would be the way out.
  EXPECT_EQ(defaultDevice(view, ""), "VORTANE");
}

}  // namespace
}  // namespace vortane::netwatch
