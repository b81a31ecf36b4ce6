// What the follower does with what happens under the tunnel, fed views made by hand: a session
// whose path went is lost with the reason, the gate learns whether there is a network, set-ups
// follow the network's way out, and a sleep ends the session and holds the gate until it is over.

#include "service/reconnect/network_follower.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/net/socket_system.h"

namespace vortane {
namespace {

using netwatch::NetworkView;
using netwatch::WatchEvent;

netwatch::AddressView v4(int index, std::uint8_t last) {
  netwatch::AddressView address;
  address.index = index;
  address.family = 4;
  address.bytes = {192, 168, 1, last};
  return address;
}

netwatch::DefaultRouteView via(int index, std::uint8_t last) {
  netwatch::DefaultRouteView route;
  route.index = index;
  route.family = 4;
  route.metric = 100;
  route.gateway = {192, 168, 1, last};
  return route;
}

// Loopback, a wired link (2) with the session's address, a wireless one (3), the tunnel (9).
NetworkView laptop() {
  NetworkView view;
  view.links = {{1, "lo", true, true},
                {2, "eth0", true, false},
                {3, "wlan0", true, false},
                {9, "VORTANE", true, false}};
  view.addresses = {v4(2, 20), v4(3, 30)};
  view.defaultRoutes = {via(2, 1)};
  return view;
}

struct FakeSession final : FollowedSession {
  DataPathFacts pathFacts() override {
    const std::uint8_t local[4] = {192, 168, 1, 20};
    return {"eth0", net::ipv4Address(local, 40000)};
  }
  void followUnderlay(const std::string& device) override { ways.push_back(device); }
  void lose(PumpEnd cause) override { losses.push_back(cause); }
  std::vector<std::string> ways;
  std::vector<PumpEnd> losses;
};

struct FakeGate final : GateEvents {
  void setUsable(bool value) override { usable = value; }
  void setAsleep(bool value) override { asleep = value; }
  void changed() override { ++changes; }
  bool usable = false;
  bool asleep = false;
  int changes = 0;
};

TEST(NetworkFollower, ActsOnEachChangeOfTheNetwork) {
  const struct {
    const char* change;
    void (*apply)(NetworkView&);
    std::vector<PumpEnd> losses;
    bool usable;
    std::string wayOut;
  } cases[] = {
      {"nothing that matters", [](NetworkView& v) { v.addresses.push_back(v4(3, 31)); }, {}, true,
       "eth0"},
      {"the session's address goes", [](NetworkView& v) { v.addresses.erase(v.addresses.begin()); },
       {PumpEnd::networkChanged}, true, "eth0"},
      {"the way out moves to the wireless link",
       [](NetworkView& v) { v.defaultRoutes = {via(3, 254)}; }, {PumpEnd::networkChanged}, true,
       "wlan0"},
      {"every link but loopback and the tunnel stops",
       [](NetworkView& v) { v.links[1].running = v.links[2].running = false; },
       {PumpEnd::networkGone}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    FakeSession session;
    FakeGate gate;
    NetworkFollower follower(session, gate);
    follower.begin(laptop());
    EXPECT_TRUE(gate.usable);
    NetworkView now = laptop();
    c.apply(now);
    follower.onEvent(WatchEvent::changed, now);
    EXPECT_EQ(session.losses, c.losses);
    EXPECT_EQ(gate.usable, c.usable);
    EXPECT_EQ(gate.changes, c.losses.empty() ? 0 : 1);
    ASSERT_EQ(session.ways.size(), 1u);
    EXPECT_EQ(session.ways[0], c.wayOut);
  }
}

TEST(NetworkFollower, ASleepEndsTheSessionAndHoldsTheGateUntilTheWaking) {
  FakeSession session;
  FakeGate gate;
  NetworkFollower follower(session, gate);
  follower.begin(laptop());
  follower.onEvent(WatchEvent::suspending, laptop());
  EXPECT_TRUE(gate.asleep);
  EXPECT_EQ(session.losses, (std::vector<PumpEnd>{PumpEnd::asleep}));
  // Woken on another network: the session is made anew there.
  NetworkView elsewhere = laptop();
  elsewhere.links[1].running = false;
  elsewhere.addresses = {v4(3, 40)};
  elsewhere.defaultRoutes = {via(3, 254)};
  follower.onEvent(WatchEvent::resumed, elsewhere);
  EXPECT_FALSE(gate.asleep);
  EXPECT_TRUE(gate.usable);
  EXPECT_EQ(gate.changes, 1);
  EXPECT_EQ(session.losses, (std::vector<PumpEnd>{PumpEnd::asleep, PumpEnd::wokeUp}));
}

}  // namespace
}  // namespace vortane
