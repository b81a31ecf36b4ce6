// The leak rules as the kernel holds them, read back with the nft tool in the test's own network
// namespace: chain by chain and rule by rule, replaced in place, kept from a second owner, and
// gone with their guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/tunnel/firewall/leak_guard.h"
#include "tests/service/tunnel/firewall/leak_plan_fixture.h"

namespace vortane::firewall {
namespace {

std::string run(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0;) {
    output.append(buffer, got);
  }
  return output;
}

// The table's chains as `nft list` shows them, each a list of its lines with spaces trimmed.
std::map<std::string, std::vector<std::string>> listedChains() {
  std::map<std::string, std::vector<std::string>> chains;
  std::string chain;
  std::istringstream lines(run("nft list table inet vortane 2>&1"));
  for (std::string line; std::getline(lines, line);) {
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(std::min(line.size(), line.find(" # ")));  // the owner's name, the tool's note
    if (line.rfind("chain ", 0) == 0) {
      chain = line.substr(6, line.find(' ', 6) - 6);
    } else if (line == "}") {
      chain.clear();
    } else if (!chain.empty() && !line.empty()) {
      chains[chain].push_back(line);
    } else if (!line.empty()) {
      chains[""].push_back(line);
    }
  }
  return chains;
}

TEST(NftTable, TheTableIsExactlyThePlan) {
  const std::vector<std::string> output = {
      "type filter hook output priority filter; policy drop;",
      "oifname \"lo\" accept",
      "oifname \"VORTANE\" accept",
      "ip daddr 10.99.0.2 udp dport 7000 accept",
      "ip daddr 10.99.0.2 tcp dport 9527 accept",
      "ip6 daddr fd00:99::102 udp dport 7001 accept",
      "meta nfproto ipv4 udp sport 68 udp dport 67 accept",
      "meta nfproto ipv6 udp sport 546 udp dport 547 accept",
      "icmpv6 type nd-router-solicit accept",
      "icmpv6 type nd-router-advert accept",
      "icmpv6 type nd-neighbor-solicit accept",
      "icmpv6 type nd-neighbor-advert accept",
  };
  const std::vector<std::string> prerouting = {
      "type filter hook prerouting priority raw; policy accept;",
      "iifname != \"lo\" iifname != \"VORTANE\" ip daddr 10.99.0.77 drop",
      "iifname != \"lo\" iifname != \"VORTANE\" ip6 daddr fd00:99::14d drop",
  };
  std::vector<std::string> lanOutput = output;
  lanOutput.push_back("ip daddr 224.0.0.251 udp dport 5353 accept");
  lanOutput.push_back("ip6 daddr ff02::fb udp dport 5353 accept");
  // While reconnecting: the service's own marked traffic, the name servers, multicast DNS.
  std::vector<std::string> reconnectOutput(output.begin(), output.begin() + 6);
  reconnectOutput.push_back("meta mark 0x564e5441 accept");
  reconnectOutput.insert(reconnectOutput.end(), output.begin() + 6, output.end());
  reconnectOutput.push_back("ip daddr 10.99.0.53 udp dport 53 accept");
  reconnectOutput.push_back("ip daddr 10.99.0.53 tcp dport 53 accept");
  reconnectOutput.insert(reconnectOutput.end(), lanOutput.end() - 2, lanOutput.end());
  // Sharing the local network: each shared range after the allowances, DNS to it dropped first.
  LeakPlan sharing = reconnectingPlan();
  sharing.sharedNetworks = {{kIpv4, {192, 168, 1, 0}, 24},
                            {kIpv6, {0xfd, 0x00, 0, 0x99}, 64},
                            {kIpv4, {255, 255, 255, 255}, 32}};
  std::vector<std::string> sharingOutput = reconnectOutput;
  for (const std::string range :
       {"ip daddr 192.168.1.0/24", "ip6 daddr fd00:99::/64", "ip daddr 255.255.255.255"}) {
    sharingOutput.push_back(range + " tcp dport 53 drop");
    sharingOutput.push_back(range + " udp dport 53 drop");
    sharingOutput.push_back(range + " accept");
  }
  const struct {
    const char* name;
    LeakPlan plan;
    const std::vector<std::string>& output;
  } cases[] = {{"an internet gateway", plan(false), output},
               {"a phone on the local network", plan(true), lanOutput},
               {"while reconnecting", reconnectingPlan(), reconnectOutput},
               {"sharing the local network", sharing, sharingOutput}};
  // The first plan is installed; each next one replaces it in place.
  std::unique_ptr<LeakRules> guard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (guard == nullptr) {
      auto installed = LeakGuard::install(c.plan);
      ASSERT_TRUE(installed.ok()) << installed.failure().message;
      guard = std::move(installed.value());
    } else {
      const Status replaced = guard->replace(c.plan);
      ASSERT_TRUE(replaced.ok()) << replaced.message();
    }
    const auto chains = listedChains();
    ASSERT_EQ(chains.size(), 3u) << run("nft list ruleset");
    EXPECT_EQ(chains.at(""), (std::vector<std::string>{"table inet vortane {", "flags owner"}));
    EXPECT_EQ(chains.at("output"), c.output);
    EXPECT_EQ(chains.at("prerouting"), prerouting);
  }
}

// A control group of version 2 of the test's own, in whichever place the system mounts the
// unified hierarchy; removed when it goes.
class OwnCgroup {
 public:
  OwnCgroup() {
    for (const char* root : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
      if (run(std::string("stat -f -c %T ") + root + " 2>/dev/null") != "cgroup2fs\n") continue;
      // The machine's own tree, which no namespace of the test's isolates: a name of this
      // process's own.
      path_ = std::string(root) + "/" + name();
      if (run("mkdir " + path_ + " && stat -c %i " + path_).empty()) path_.clear();
      return;
    }
  }
  ~OwnCgroup() {
    if (!path_.empty()) run("rmdir " + path_);
  }
  OwnCgroup(const OwnCgroup&) = delete;
  OwnCgroup& operator=(const OwnCgroup&) = delete;
  bool made() const { return !path_.empty(); }
  static std::string name() { return "vortane-nft-test-" + std::to_string(::getpid()); }
  std::uint64_t id() const { return std::stoull(run("stat -c %i " + path_)); }

 private:
  std::string path_;
};

TEST(NftTable, WhileReconnectingTheConnectivityCheckMayReachTheWebAndNothingElse) {
  OwnCgroup group;
  if (!group.made()) GTEST_SKIP() << "no unified control group hierarchy to make a group in";
  LeakPlan plan = reconnectingPlan();
  plan.connectivityCheck = {group.id(), 1};
  auto guard = LeakGuard::install(plan);
  ASSERT_TRUE(guard.ok()) << guard.failure().message;
  std::vector<std::string> checks;
  const auto chains = listedChains();
  for (const std::string& line : chains.at("output")) {
    if (line.rfind("socket cgroupv2", 0) == 0) checks.push_back(line);
  }
  // The tool names the group by its path where it finds the hierarchy, else by its number.
  const std::string group1 = "socket cgroupv2 level 1 ";
  ASSERT_EQ(checks.size(), 2u) << run("nft list table inet vortane");
  for (const auto& [line, port] : {std::pair{checks[0], "80"}, std::pair{checks[1], "443"}}) {
    EXPECT_EQ(line.rfind(group1, 0), 0u) << line;
    EXPECT_TRUE(line.find(OwnCgroup::name() + "\"") != std::string::npos ||
                line.find(std::to_string(group.id())) != std::string::npos)
        << line;
    EXPECT_NE(line.find(std::string("tcp dport ") + port + " accept"), std::string::npos) << line;
  }
  guard.value().reset();
}

TEST(NftTable, OneOwnerAndNothingLeftBehind) {
  // A table of our name that nobody owns, as a crashed older version might leave, is taken over.
  ASSERT_EQ(std::system("nft add table inet vortane && nft add chain inet vortane old"), 0);
  auto guard = LeakGuard::install(plan(false));
  ASSERT_TRUE(guard.ok()) << guard.failure().message;
  EXPECT_EQ(listedChains().count("old"), 0u);
  // A second owner is refused with the kernel's words, and the first one's rules stay whole.
  const auto before = listedChains();
  const auto second = LeakGuard::install(plan(true));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.failure().code, ServiceErrorCode::leakProtectionFailed);
  EXPECT_EQ(second.failure().message, "Operation not permitted");
  EXPECT_EQ(listedChains(), before);
  guard.value().reset();
  EXPECT_EQ(run("nft list tables"), "");
}

}  // namespace
}  // namespace vortane::firewall
