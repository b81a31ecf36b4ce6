#include "service/tunnel/firewall/shared_networks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortane::firewall {
namespace {

std::string text(const Prefix& prefix) {
  return addressText(prefix.family, prefix.address) + "/" + std::to_string(prefix.length);
}

// Only attached networks wholly inside the private, link-local and unique-local ranges are
// shared; a network that calls a public (or a wider) range its own is not.
TEST(SharedNetworks, OnlyPrivateRangesAreShared) {
  const struct {
    const char* name;
    netinfo::AttachedNetwork attached;
    const char* shared;  // nullptr: not shared
  } cases[] = {
      {"home Wi-Fi", {kIpv4, {192, 168, 1, 57}, 24, "eth0"}, "192.168.1.0/24"},
      {"an office", {kIpv4, {10, 20, 30, 40}, 16, "eth0"}, "10.20.0.0/16"},
      {"the top of 172.16/12", {kIpv4, {172, 31, 255, 1}, 24, "eth0"}, "172.31.255.0/24"},
      {"link-local", {kIpv4, {169, 254, 7, 9}, 16, "eth0"}, "169.254.0.0/16"},
      {"unique-local",
       {kIpv6, {0xfd, 0x00, 0, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 64, "eth0"},
       "fd00:99:0:0:0:0:0:0/64"},
      {"IPv6 link-local",
       {kIpv6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 64, "eth0"},
       "fe80:0:0:0:0:0:0:0/64"},
      {"a public range called local", {kIpv4, {8, 8, 8, 1}, 24, "eth0"}, nullptr},
      {"wider than 10/8", {kIpv4, {10, 0, 0, 1}, 7, "eth0"}, nullptr},
      {"just past 172.16/12", {kIpv4, {172, 32, 0, 1}, 16, "eth0"}, nullptr},
      {"carrier-grade NAT", {kIpv4, {100, 64, 0, 1}, 10, "eth0"}, nullptr},
      {"everything", {kIpv4, {192, 168, 0, 1}, 0, "eth0"}, nullptr},
      {"public IPv6", {kIpv6, {0x20, 0x01, 0x0d, 0xb8}, 64, "eth0"}, nullptr},
      {"loopback", {kIpv4, {127, 0, 0, 1}, 8, "eth0"}, nullptr},
      {"a prefix longer than an address", {kIpv4, {192, 168, 1, 1}, 40, "eth0"}, nullptr},
  };
  const std::vector<Prefix> broadcast = sharedNetworks({}, "VORTANE");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Prefix> shared = sharedNetworks({c.attached}, "VORTANE");
    ASSERT_EQ(shared.size(), broadcast.size() + (c.shared != nullptr ? 1 : 0));
    if (c.shared != nullptr) {
      EXPECT_EQ(text(shared[0]), c.shared);
    }
  }
}

TEST(SharedNetworks, EachRangeOnceNotTheTunnelsThenLocalMulticastAndBroadcast) {
  // The tunnel's own network is never shared, whatever its range.
  const std::vector<Prefix> shared = sharedNetworks({{kIpv4, {192, 168, 1, 57}, 24, "eth0"},
                                                     {kIpv4, {192, 168, 1, 99}, 24, "wlan0"},
                                                     {kIpv4, {10, 77, 0, 2}, 24, "VORTANE"},
                                                     {kIpv4, {8, 8, 8, 8}, 24, "eth1"}},
                                                    "VORTANE");
  std::vector<std::string> texts;
  for (const Prefix& prefix : shared) texts.push_back(text(prefix));
  EXPECT_EQ(texts, (std::vector<std::string>{"192.168.1.0/24", "224.0.0.0/24", "239.0.0.0/8",
                                             "255.255.255.255/32", "ff02:0:0:0:0:0:0:0/16"}));
}

}  // namespace
}  // namespace vortane::firewall
