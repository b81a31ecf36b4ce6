// The leak plan as Windows filters, compared whole: layers, weights and conditions.

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "service/tunnel/firewall/wfp_filters.h"
#include "tests/service/tunnel/firewall/leak_plan_fixture.h"

namespace vortane::firewall {
namespace {

// A filter as a line: layer, action, weight, then each condition.
std::string describe(const WfpRule& rule) {
  static const char* const kLayers[] = {"connectV4", "connectV6", "acceptV4",
                                        "acceptV6",  "inV4",      "inV6"};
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
      const bool v4Layer = rule.layer == WfpLayer::connectV4 || rule.layer == WfpLayer::acceptV4 ||
                           rule.layer == WfpLayer::inboundPacketV4;
      out << addressText(v4Layer ? kIpv4 : kIpv6, condition.address);
      if (condition.prefixLength >= 0) out << "/" << condition.prefixLength;
    } else if (condition.field == WfpField::program) {
      out << condition.program;
    } else {
      out << std::hex << condition.number << std::dec;
    }
  }
  return out.str();
}

// The same permits for flows accepted from outside as for connections made from here.
std::vector<std::string> asAccepted(std::vector<std::string> lines) {
  for (std::string& line : lines) line.replace(0, 7, "accept");
  return lines;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WfpFilters, TheFiltersAreExactlyThePlanBothWays) {
  const std::vector<std::string> head = {
      "connectV4 permit 15 loopback=1",
      "connectV6 permit 15 loopback=1",
      "connectV4 permit 15 interface=123456789abcdef",
      "connectV6 permit 15 interface=123456789abcdef",
  };
  const std::vector<std::string> ownProgram = {
      "connectV4 permit 15 program=C:\\Program Files\\Vortane\\any.exe",
      "connectV6 permit 15 program=C:\\Program Files\\Vortane\\any.exe",
  };
  const std::vector<std::string> peer = {
      "connectV4 permit 15 remoteAddress=10.99.0.2 remotePort=1b58 protocol=11",
      "connectV4 permit 15 remoteAddress=10.99.0.2 remotePort=2537 protocol=6",
      "connectV6 permit 15 remoteAddress=fd00:99:0:0:0:0:0:102 remotePort=1b59 protocol=11",
  };
  // A client's DHCP messages go to the broadcast address or the server it leases from; its
  // DHCPv6 messages to the servers' group. Their answers come from the server's port.
  const std::vector<std::string> dhcpOut = {
      "connectV4 permit 15 protocol=11 remoteAddress=255.255.255.255 localPort=44 remotePort=43",
      "connectV4 permit 15 protocol=11 remoteAddress=10.99.0.1 localPort=44 remotePort=43",
      "connectV6 permit 15 protocol=11 remoteAddress=ff02:0:0:0:0:0:1:2 localPort=222 "
      "remotePort=223",
  };
  const std::vector<std::string> dhcpIn = {
      "acceptV4 permit 15 protocol=11 localPort=44 remotePort=43",
      "acceptV6 permit 15 protocol=11 localPort=222 remotePort=223",
  };
  const std::vector<std::string> neighbours = {
      "connectV6 permit 15 protocol=3a icmpType=85",
      "connectV6 permit 15 protocol=3a icmpType=86",
      "connectV6 permit 15 protocol=3a icmpType=87",
      "connectV6 permit 15 protocol=3a icmpType=88",
  };
  const std::vector<std::string> nameServer = {
      "connectV4 permit 15 protocol=11 remoteAddress=10.99.0.53 remotePort=35",
      "connectV4 permit 15 protocol=6 remoteAddress=10.99.0.53 remotePort=35",
  };
  const std::vector<std::string> multicastDnsOut = {
      "connectV4 permit 15 protocol=11 remoteAddress=224.0.0.251 remotePort=14e9",
      "connectV6 permit 15 protocol=11 remoteAddress=ff02:0:0:0:0:0:0:fb remotePort=14e9",
  };
  const std::vector<std::string> multicastDnsIn = {
      "acceptV4 permit 15 protocol=11 remotePort=14e9",
      "acceptV6 permit 15 protocol=11 remotePort=14e9",
  };
  const std::vector<std::string> tail = {
      "connectV4 block 0",
      "connectV6 block 0",
      "acceptV4 block 0",
      "acceptV6 block 0",
      "inV4 block 0 localAddress=10.99.0.77 interface!=123456789abcdef",
      "inV6 block 0 localAddress=fd00:99:0:0:0:0:0:14d interface!=123456789abcdef",
  };
  const auto gateway = joined({head, peer, dhcpOut, neighbours, asAccepted(head), asAccepted(peer),
                               dhcpIn, asAccepted(neighbours), tail});
  const auto phone =
      joined({head, peer, dhcpOut, neighbours, multicastDnsOut, asAccepted(head), asAccepted(peer),
              dhcpIn, asAccepted(neighbours), multicastDnsIn, tail});
  // While reconnecting: the service's own program (Windows has no mark), the name servers and
  // multicast DNS.
  const auto reconnect =
      joined({head, ownProgram, peer, dhcpOut, neighbours, nameServer, multicastDnsOut,
              asAccepted(head), asAccepted(ownProgram), asAccepted(peer), dhcpIn,
              asAccepted(neighbours), asAccepted(nameServer), multicastDnsIn, tail});
  LeakPlan withServer = plan(false);
  LeakPlan phonePlan = plan(true);
  LeakPlan reconnecting = reconnectingPlan();
  reconnecting.ownProgram = "C:\\Program Files\\Vortane\\any.exe";
  for (LeakPlan* each : {&withServer, &phonePlan, &reconnecting}) {
    each->dhcpServers = {v4(1, 0, Transport::udp)};
  }
  // Sharing the local network: its ranges permitted both ways below the other permits, DNS to
  // them blocked above that (the name servers' own permits, while reconnecting, still win).
  LeakPlan sharing = reconnecting;
  sharing.sharedNetworks = {{kIpv4, {192, 168, 1, 0}, 24}, {kIpv6, {0xfd, 0x00, 0, 0x99}, 64}};
  const std::vector<std::string> permits(reconnect.begin(), reconnect.end() - 6);
  const auto shared =
      joined({permits,
              {"connectV4 permit 10 remoteAddress=192.168.1.0/24",
               "acceptV4 permit 10 remoteAddress=192.168.1.0/24",
               "connectV4 block 12 remoteAddress=192.168.1.0/24 protocol=6 remotePort=35",
               "connectV4 block 12 remoteAddress=192.168.1.0/24 protocol=11 remotePort=35",
               "connectV6 permit 10 remoteAddress=fd00:99:0:0:0:0:0:0/64",
               "acceptV6 permit 10 remoteAddress=fd00:99:0:0:0:0:0:0/64",
               "connectV6 block 12 remoteAddress=fd00:99:0:0:0:0:0:0/64 protocol=6 remotePort=35",
               "connectV6 block 12 remoteAddress=fd00:99:0:0:0:0:0:0/64 protocol=11 remotePort=35"},
              tail});
  const struct {
    const char* name;
    const LeakPlan& plan;
    const std::vector<std::string>& expected;
  } cases[] = {{"an internet gateway", withServer, gateway},
               {"a phone on the local network", phonePlan, phone},
               {"while reconnecting", reconnecting, reconnect},
               {"sharing the local network", sharing, shared}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> actual;
    for (const WfpRule& rule : wfpFilters(c.plan)) actual.push_back(describe(rule));
    EXPECT_EQ(actual, c.expected);
  }
}

}  // namespace
}  // namespace vortane::firewall
