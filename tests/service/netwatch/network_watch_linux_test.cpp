// The network watch on the real kernel, in this test program's own network namespace: one end
// of a veth pair stands for the computer's wired link.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "service/netwatch/network/network_verdict.h"
#include "service/netwatch/network_watch.h"

namespace vortane::netwatch {
namespace {

void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The link "wired" with an address and a default route, removed again when the fixture goes.
class NetworkWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    run("ip link add wired type veth peer name switch");
    run("ip addr add 10.5.0.1/24 dev wired");
    run("ip link set switch up && ip link set wired up");
    run("ip route add default via 10.5.0.254 dev wired");
  }
  void TearDown() override { std::system("ip link del wired 2>/dev/null"); }
};

// Collects what the watch tells, for the test's thread to wait on.
class Events {
 public:
  void add(WatchEvent event, const NetworkView& view) {
    const std::lock_guard guard(lock_);
    events_.push_back({event, view});
    arrived_.notify_all();
  }
  // The next event; fails the test when none comes within 20 s.
  std::pair<WatchEvent, NetworkView> next() {
    std::unique_lock guard(lock_);
    const bool came =
        arrived_.wait_for(guard, std::chrono::seconds(20), [this] { return !events_.empty(); });
    EXPECT_TRUE(came) << "no event from the watch";
    if (!came) return {WatchEvent::resumed, {}};
    auto event = events_.front();
    events_.pop_front();
    return event;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::pair<WatchEvent, NetworkView>> events_;
};

TEST_F(NetworkWatchTest, ReadsTheLinksAddressesAndDefaultRoute) {
  const NetworkView view = readNetworkView();
  EXPECT_TRUE(usable(view, "VORTANE"));
  EXPECT_EQ(defaultDevice(view, "VORTANE"), "wired");
  const DefaultRouteView route = bestDefaultRoute(view, "VORTANE");
  EXPECT_EQ(route.family, 4);
  EXPECT_EQ(route.gateway[3], 254);
  bool found = false;
  for (const AddressView& address : view.addresses) {
    found = found || (address.family == 4 && address.bytes[0] == 10 && address.bytes[3] == 1);
  }
  EXPECT_TRUE(found);
}

TEST_F(NetworkWatchTest, TellsOfAnOutageAndOfTheNetworksReturn) {
  Events events;
  const NetworkView before = readNetworkView();
  NetworkWatch watch(
      [&events](WatchEvent event, const NetworkView& view) { events.add(event, view); });
  const SessionPath path{"VORTANE", "wired", {}};

  run("ip link set wired down");
  auto [event, gone] = events.next();
  EXPECT_EQ(event, WatchEvent::changed);
  EXPECT_EQ(judgeChange(before, gone, path), NetworkVerdict::noNetwork);

  // The link comes back with another address: a burst of messages, one judgement of it.
  run("ip link set wired up && ip addr flush dev wired && ip addr add 10.5.0.9/24 dev wired && "
      "ip route replace default via 10.5.0.254 dev wired");
  NetworkView back;
  do {
    auto [again, view] = events.next();
    EXPECT_EQ(again, WatchEvent::changed);
    back = view;
  } while (!usable(back, "VORTANE") && !HasFailure());
  EXPECT_EQ(judgeChange(gone, back, path), NetworkVerdict::newSession);
}

}  // namespace
}  // namespace vortane::netwatch
