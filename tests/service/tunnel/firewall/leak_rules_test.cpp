// The leak plan as each system's rules: what the nftables table allows and drops, and the
// Windows filters with their layers, weights and conditions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tunnel/firewall/nft_ruleset.h"
#include "service/tunnel/firewall/wfp_filters.h"

namespace vortane::firewall {
namespace {

Endpoint v4(std::uint8_t last, std::uint16_t port, Transport transport) {
  Endpoint endpoint;
  endpoint.family = kIpv4;
  endpoint.address = {10, 99, 0, last};
  endpoint.port = port;
  endpoint.transport = transport;
  return endpoint;
}

Endpoint v6(std::uint16_t port) {
  Endpoint endpoint;
  endpoint.family = kIpv6;
  endpoint.address = {0xfd, 0x00, 0, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02};
  endpoint.port = port;
  return endpoint;
}

LeakPlan plan(bool localNetworkPeer) {
  LeakPlan p;
  p.tunnelInterface = "VORTANE";
  p.tunnelLuid = 0x0123456789abcdefULL;
  p.peerEndpoints = {v4(2, 7000, Transport::udp), v4(2, 9527, Transport::tcp), v6(7001)};
  p.localNetworkPeer = localNetworkPeer;
  return p;
}

bool has(const std::string& text, const std::string& line) {
  return text.find(line) != std::string::npos;
}

TEST(NftRuleset, DropsAllButTheTunnelThePeerAndAddressConfiguration) {
  const std::string text = nftRuleset(plan(false));
  const char* const lines[] = {
      "flags owner",
      "type filter hook output priority 0; policy drop;",
      "oifname \"lo\" accept",
      "oifname \"VORTANE\" accept",
      "ip daddr 10.99.0.2 udp dport 7000 accept",
      "ip daddr 10.99.0.2 tcp dport 9527 accept",
      "ip6 daddr fd00:99:0:0:0:0:0:102 udp dport 7001 accept",
      "udp sport 68 udp dport 67 accept",
      "udp sport 546 udp dport 547 accept",
      "nd-neighbor-solicit",
  };
  for (const char* line : lines) EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  EXPECT_FALSE(has(text, "5353")) << "no multicast DNS for a gateway";
  EXPECT_FALSE(has(text, "dport 53 ")) << "DNS leaves only through the tunnel";
  // A table left by an earlier run goes first, in the same batch.
  EXPECT_LT(text.find("delete table inet vortane"), text.find("flags owner"));
}

TEST(NftRuleset, APeerOnTheLocalNetworkKeepsItsMulticastDns) {
  const std::string text = nftRuleset(plan(true));
  EXPECT_TRUE(has(text, "ip daddr 224.0.0.251 udp dport 5353 accept"));
  EXPECT_TRUE(has(text, "ip6 daddr ff02::fb udp dport 5353 accept"));
}

int count(const std::vector<WfpRule>& filters, WfpAction action) {
  int n = 0;
  for (const WfpRule& filter : filters) n += filter.action == action ? 1 : 0;
  return n;
}

TEST(WfpFilters, PermitsOutweighOneBlockPerFamily) {
  const std::vector<WfpRule> filters = wfpFilters(plan(false));
  ASSERT_GE(filters.size(), 2u);
  EXPECT_EQ(count(filters, WfpAction::block), 2);
  for (const WfpRule& filter : filters) {
    if (filter.action == WfpAction::block) {
      EXPECT_TRUE(filter.conditions.empty());
      EXPECT_EQ(filter.weight, 0);
    } else {
      EXPECT_FALSE(filter.conditions.empty());
      EXPECT_GT(filter.weight, 0);
    }
  }
  const WfpRule& last = filters.back();
  EXPECT_EQ(last.action, WfpAction::block);
}

TEST(WfpFilters, EachAllowedPathHasItsConditions) {
  struct Expected {
    const char* name;
    WfpLayer layer;
    std::vector<WfpField> fields;
    std::uint64_t port;  // of the remote port condition, 0 when none
  };
  const Expected expected[] = {
      {"loopback v4", WfpLayer::connectV4, {WfpField::loopbackFlag}, 0},
      {"loopback v6", WfpLayer::connectV6, {WfpField::loopbackFlag}, 0},
      {"tunnel v4", WfpLayer::connectV4, {WfpField::localInterface}, 0},
      {"tunnel v6", WfpLayer::connectV6, {WfpField::localInterface}, 0},
      {"data endpoint",
       WfpLayer::connectV4,
       {WfpField::remoteAddress, WfpField::remotePort, WfpField::protocol},
       7000},
      {"control endpoint",
       WfpLayer::connectV4,
       {WfpField::remoteAddress, WfpField::remotePort, WfpField::protocol},
       9527},
      {"IPv6 data endpoint",
       WfpLayer::connectV6,
       {WfpField::remoteAddress, WfpField::remotePort, WfpField::protocol},
       7001},
      {"DHCP", WfpLayer::connectV4, {WfpField::protocol, WfpField::remotePort}, 67},
      {"DHCPv6", WfpLayer::connectV6, {WfpField::protocol, WfpField::remotePort}, 547},
  };
  const std::vector<WfpRule> filters = wfpFilters(plan(false));
  ASSERT_GT(filters.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const WfpRule& filter = filters[i];
    EXPECT_EQ(filter.action, WfpAction::permit);
    EXPECT_EQ(filter.layer, expected[i].layer);
    std::vector<WfpField> fields;
    std::uint64_t port = 0;
    for (const WfpCondition& condition : filter.conditions) {
      fields.push_back(condition.field);
      if (condition.field == WfpField::remotePort) port = condition.number;
      if (condition.field == WfpField::localInterface) {
        EXPECT_EQ(condition.number, 0x0123456789abcdefULL);
      }
    }
    EXPECT_EQ(fields, expected[i].fields);
    EXPECT_EQ(port, expected[i].port);
  }
  // Neighbour discovery: router solicitation to neighbour advertisement, over ICMPv6.
  int icmp = 0;
  for (const WfpRule& filter : filters) {
    for (const WfpCondition& condition : filter.conditions) {
      if (condition.field == WfpField::icmpType) {
        EXPECT_GE(condition.number, 133u);
        EXPECT_LE(condition.number, 136u);
        ++icmp;
      }
    }
  }
  EXPECT_EQ(icmp, 4);
}

TEST(WfpFilters, MulticastDnsOnlyForAPeerOnTheLocalNetwork) {
  auto multicastPermits = [](const std::vector<WfpRule>& filters) {
    int n = 0;
    for (const WfpRule& filter : filters) {
      for (const WfpCondition& condition : filter.conditions) {
        n += condition.field == WfpField::remotePort && condition.number == kMulticastDnsPort;
      }
    }
    return n;
  };
  EXPECT_EQ(multicastPermits(wfpFilters(plan(false))), 0);
  EXPECT_EQ(multicastPermits(wfpFilters(plan(true))), 2);
}

}  // namespace
}  // namespace vortane::firewall
