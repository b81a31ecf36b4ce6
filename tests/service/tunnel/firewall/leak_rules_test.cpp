// The leak plan as Windows filters, compared whole: layers, weights and conditions.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "service/tunnel/firewall/wfp_filters.h"
#include "tests/service/tunnel/firewall/leak_plan_fixture.h"

namespace vortane::firewall {
namespace {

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
  LeakPlan reconnecting = reconnectingPlan();
  reconnecting.ownProgram = "C:\\Program Files\\Vortane\\any.exe";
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
