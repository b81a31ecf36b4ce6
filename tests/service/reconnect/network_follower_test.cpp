// What the follower does with what happens under the tunnel, fed views made by hand: a session
// whose path went is lost with the reason, the gate learns whether there is a network, set-ups
// follow the network's way out, and a sleep ends the session and holds the gate until it is over.

#include "service/reconnect/network_follower.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/net/socket_system.h"
#include "tests/support/network_views.h"

namespace vortane {
namespace {

using netwatch::NetworkView;
using netwatch::WatchEvent;
using testing_network::laptop;
using testing_network::v4;
using testing_network::via;

// A session on the wired link, with its address; what the follower does to it is kept.
struct FakeSession {
  FollowedSession followed() {
    return {[] {
              const std::uint8_t local[4] = {192, 168, 1, 20};
              return DataPathFacts{"eth0", net::ipv4Address(local, 40000)};
            },
            [this](const std::string& device) { ways.push_back(device); },
            [this](PumpEnd cause) { losses.push_back(cause); },
            [this](bool seen) { signInPages.push_back(seen); }};
  }
  std::vector<std::string> ways;
  std::vector<PumpEnd> losses;
  std::vector<bool> signInPages;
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
      {"nothing that matters",
       [](NetworkView& v) { v.addresses.push_back(v4(3, 10, 0, 0, 8)); },
       {},
       true,
       "eth0"},
      {"the session's address goes",
       [](NetworkView& v) { v.addresses.erase(v.addresses.begin() + 1); },
       {PumpEnd::networkChanged},
       true,
       "eth0"},
      {"the way out moves to the wireless link",
       [](NetworkView& v) { v.defaultRoutes = {via(3, 254)}; },
       {PumpEnd::networkChanged},
       true,
       "wlan0"},
      {"every link but loopback and the tunnel stops",
       [](NetworkView& v) { v.links[1].running = v.links[2].running = false; },
       {PumpEnd::networkGone},
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    FakeSession session;
    FakeGate gate;
    NetworkFollower follower(session.followed(), gate);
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
  NetworkFollower follower(session.followed(), gate);
  follower.begin(laptop());
  follower.onEvent(WatchEvent::suspending, laptop());
  EXPECT_TRUE(gate.asleep);
  EXPECT_EQ(session.losses, (std::vector<PumpEnd>{PumpEnd::asleep}));
  // Woken on another network: the session is made anew there.
  NetworkView elsewhere = laptop();
  elsewhere.links[1].running = false;
  elsewhere.addresses = {v4(3, 10, 0, 0, 9)};
  elsewhere.defaultRoutes = {via(3, 254)};
  follower.onEvent(WatchEvent::resumed, elsewhere);
  EXPECT_FALSE(gate.asleep);
  EXPECT_TRUE(gate.usable);
  EXPECT_EQ(gate.changes, 1);
  EXPECT_EQ(session.losses, (std::vector<PumpEnd>{PumpEnd::asleep, PumpEnd::wokeUp}));
}

TEST(NetworkFollower, TellsTheRunOfASignInPageAndCostsNoSession) {
  FakeSession session;
  FakeGate gate;
  NetworkFollower follower(session.followed(), gate);
  follower.begin(laptop());
  follower.onEvent(WatchEvent::signInPage, laptop());
  follower.onEvent(WatchEvent::noSignInPage, laptop());
  EXPECT_EQ(session.signInPages, (std::vector<bool>{true, false}));
  EXPECT_TRUE(session.losses.empty());
  EXPECT_EQ(gate.changes, 0);
}

}  // namespace
}  // namespace vortane
