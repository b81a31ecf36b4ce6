// The watch on this system as it is (under Wine, with what Wine has of the IP Helper and the
// power notifications): it reads the network, starts, and stops again without an event owed.

#include "service/netwatch/network_watch.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vortane::netwatch {
namespace {

TEST(NetworkWatch, ReadsThisSystemsNetworkAndStartsAndStops) {
  const NetworkView view = readNetworkView();
  ASSERT_FALSE(view.links.empty());
  EXPECT_TRUE(std::any_of(view.links.begin(), view.links.end(),
                          [](const LinkView& link) { return link.loopback; }));
  for (int round = 0; round < 3; ++round) {
    NetworkWatch watch([](WatchEvent, const NetworkView&) {});
  }
}

}  // namespace
}  // namespace vortane::netwatch
