// The leak plan as each system's rules, compared whole: the nftables table chain by chain and
// rule by rule, and the Windows filters with their layers, weights and conditions.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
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

Endpoint v6(std::uint8_t last, std::uint16_t port) {
  Endpoint endpoint;
  endpoint.family = kIpv6;
  endpoint.address = {0xfd, 0x00, 0, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, last};
  endpoint.port = port;
  return endpoint;
}

constexpr std::uint64_t kLuid = 0x0123456789abcdefULL;

LeakPlan plan(bool localNetworkPeer) {
  LeakPlan p;
  p.tunnelInterface = "VORTANE";
  p.tunnelLuid = kLuid;
  p.peerEndpoints = {v4(2, 7000, Transport::udp), v4(2, 9527, Transport::tcp), v6(2, 7001)};
  p.tunnelAddresses = {v4(77, 0, Transport::udp), v6(77, 0)};
  p.localNetworkPeer = localNetworkPeer;
  return p;
}

// The table's chains, each a list of its lines with spaces trimmed; what stands before the
// table's own block (the removal of an older table) under "".
std::map<std::string, std::vector<std::string>> chainsOf(const std::string& text) {
  std::map<std::string, std::vector<std::string>> chains;
  std::string chain;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("chain ", 0) == 0) {
      chain = line.substr(6, line.find(' ', 6) - 6);
    } else if (line == "}") {
      chain.clear();
    } else if (!chain.empty()) {
      chains[chain].push_back(line);
    } else {
      chains[""].push_back(line);
    }
  }
  return chains;
}

TEST(NftRuleset, TheTableIsExactlyThePlan) {
  const std::vector<std::string> output = {
      "type filter hook output priority 0; policy drop;",
      "oifname \"lo\" accept",
      "oifname \"VORTANE\" accept",
      "ip daddr 10.99.0.2 udp dport 7000 accept",
      "ip daddr 10.99.0.2 tcp dport 9527 accept",
      "ip6 daddr fd00:99:0:0:0:0:0:102 udp dport 7001 accept",
      "meta nfproto ipv4 udp sport 68 udp dport 67 accept",
      "meta nfproto ipv6 udp sport 546 udp dport 547 accept",
      "meta nfproto ipv6 icmpv6 type { 133, 134, 135, 136 } accept",
  };
  const std::vector<std::string> prerouting = {
      "type filter hook prerouting priority raw; policy accept;",
      "iifname != { \"lo\", \"VORTANE\" } ip daddr 10.99.0.77 drop",
      "iifname != { \"lo\", \"VORTANE\" } ip6 daddr fd00:99:0:0:0:0:0:14d drop",
  };
  std::vector<std::string> lanOutput = output;
  lanOutput.push_back("meta nfproto ipv4 ip daddr 224.0.0.251 udp dport 5353 accept");
  lanOutput.push_back("meta nfproto ipv6 ip6 daddr ff02:0:0:0:0:0:0:fb udp dport 5353 accept");
  // A table left by an earlier run goes first, in the same batch.
  const std::vector<std::string> preamble = {"table inet vortane", "delete table inet vortane",
                                             "table inet vortane {", "flags owner"};
  // While reconnecting: the service's own marked traffic, the name servers, multicast DNS.
  std::vector<std::string> reconnectOutput(output.begin(), output.begin() + 6);
  reconnectOutput.push_back("meta mark " + std::to_string(kOwnTrafficMark) + " accept");
  reconnectOutput.insert(reconnectOutput.end(), output.begin() + 6, output.end());
  reconnectOutput.push_back("meta nfproto ipv4 ip daddr 10.99.0.53 udp dport 53 accept");
  reconnectOutput.push_back("meta nfproto ipv4 ip daddr 10.99.0.53 tcp dport 53 accept");
  reconnectOutput.insert(reconnectOutput.end(), lanOutput.end() - 2, lanOutput.end());
  LeakPlan reconnecting = plan(false);
  reconnecting.reconnecting = true;
  reconnecting.nameServers = {v4(53, 0, Transport::udp)};
  const struct {
    const char* name;
    LeakPlan plan;
    const std::vector<std::string>& output;
  } cases[] = {{"an internet gateway", plan(false), output},
               {"a phone on the local network", plan(true), lanOutput},
               {"while reconnecting", reconnecting, reconnectOutput}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chains = chainsOf(nftRuleset(c.plan));
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains.at(""), preamble);
    EXPECT_EQ(chains.at("output"), c.output);
    EXPECT_EQ(chains.at("prerouting"), prerouting);
  }
}

// A filter as a line: layer, action, weight, then each condition.
std::string describe(const WfpRule& rule) {
  static const char* const kLayers[] = {"connectV4", "connectV6", "inV4", "inV6"};
  static const char* const kFields[] = {"loopback",  "interface",     "localAddress",
                                        "localPort", "remoteAddress", "remotePort",
                                        "protocol",  "icmpType",      "program"};
  std::ostringstream out;
  out << kLayers[static_cast<int>(rule.layer)]
      << (rule.action == WfpAction::permit ? " permit " : " block ") << int{rule.weight};
  for (const WfpCondition& condition : rule.conditions) {
    out << " " << kFields[static_cast<int>(condition.field)]
        << (condition.match == WfpMatch::equal ? "=" : "!=");
    if (condition.field == WfpField::localAddress || condition.field == WfpField::remoteAddress) {
      const bool v4Layer =
          rule.layer == WfpLayer::connectV4 || rule.layer == WfpLayer::inboundPacketV4;
      out << addressText(v4Layer ? kIpv4 : kIpv6, condition.address);
    } else if (condition.field == WfpField::program) {
      out << condition.program;
    } else {
      out << std::hex << condition.number << std::dec;
    }
  }
  return out.str();
}

TEST(WfpFilters, TheFiltersAreExactlyThePlan) {
  const std::vector<std::string> gateway = {
      "connectV4 permit 15 loopback=1",
      "connectV6 permit 15 loopback=1",
      "connectV4 permit 15 interface=123456789abcdef",
      "connectV6 permit 15 interface=123456789abcdef",
      "connectV4 permit 15 remoteAddress=10.99.0.2 remotePort=1b58 protocol=11",
      "connectV4 permit 15 remoteAddress=10.99.0.2 remotePort=2537 protocol=6",
      "connectV6 permit 15 remoteAddress=fd00:99:0:0:0:0:0:102 remotePort=1b59 protocol=11",
      // DHCP only from the client's port to the server's.
      "connectV4 permit 15 protocol=11 localPort=44 remotePort=43",
      "connectV6 permit 15 protocol=11 localPort=222 remotePort=223",
      "connectV6 permit 15 protocol=3a icmpType=85",
      "connectV6 permit 15 protocol=3a icmpType=86",
      "connectV6 permit 15 protocol=3a icmpType=87",
      "connectV6 permit 15 protocol=3a icmpType=88",
      "connectV4 block 0",
      "connectV6 block 0",
      "inV4 block 0 localAddress=10.99.0.77 interface!=123456789abcdef",
      "inV6 block 0 localAddress=fd00:99:0:0:0:0:0:14d interface!=123456789abcdef",
  };
  std::vector<std::string> phone = gateway;
  phone.insert(
      phone.begin() + 13,
      {"connectV4 permit 15 protocol=11 remoteAddress=224.0.0.251 remotePort=14e9",
       "connectV6 permit 15 protocol=11 remoteAddress=ff02:0:0:0:0:0:0:fb remotePort=14e9"});
  // While reconnecting: the service's own program (Windows has no mark), the name servers and
  // multicast DNS.
  std::vector<std::string> reconnect = phone;
  reconnect.insert(reconnect.begin() + 4,
                   {"connectV4 permit 15 program=C:\\Program Files\\Vortane\\any.exe",
                    "connectV6 permit 15 program=C:\\Program Files\\Vortane\\any.exe"});
  reconnect.insert(reconnect.begin() + 15,
                   {"connectV4 permit 15 protocol=11 remoteAddress=10.99.0.53 remotePort=35",
                    "connectV4 permit 15 protocol=6 remoteAddress=10.99.0.53 remotePort=35"});
  LeakPlan reconnecting = plan(false);
  reconnecting.reconnecting = true;
  reconnecting.ownProgram = "C:\\Program Files\\Vortane\\any.exe";
  reconnecting.nameServers = {v4(53, 0, Transport::udp)};
  const struct {
    const char* name;
    LeakPlan plan;
    const std::vector<std::string>& expected;
  } cases[] = {{"an internet gateway", plan(false), gateway},
               {"a phone on the local network", plan(true), phone},
               {"while reconnecting", reconnecting, reconnect}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> actual;
    for (const WfpRule& rule : wfpFilters(c.plan)) actual.push_back(describe(rule));
    EXPECT_EQ(actual, c.expected);
  }
}

}  // namespace
}  // namespace vortane::firewall
