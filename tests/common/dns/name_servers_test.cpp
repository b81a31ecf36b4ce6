// The system's name servers, as the service lets them through while it reconnects: the IPv4
// servers that resolv.conf names (read by Wine too, whose IP Helper takes them from there).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dns/dns_lookup.h"
#include "common/net/socket_system.h"

namespace vortane {
namespace {

#ifdef _WIN32
constexpr const char* kResolvConf = "Z:\\etc\\resolv.conf";
#else
constexpr const char* kResolvConf = "/etc/resolv.conf";
#endif

std::vector<net::Ipv4> listedServers() {
  std::ifstream file(kResolvConf);
  std::vector<net::Ipv4> servers;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    net::Ipv4 server{};
    if (words >> keyword >> address && keyword == "nameserver" &&
        inet_pton(AF_INET, address.c_str(), server.data()) == 1) {
      servers.push_back(server);
    }
  }
  return servers;
}

TEST(NameServers, AreTheIpv4ServersThatResolvConfNames) {
  const std::vector<net::Ipv4> listed = listedServers();
  if (listed.empty()) GTEST_SKIP() << kResolvConf << " names no IPv4 server here";
  EXPECT_EQ(net::systemNameServers(), listed);
}

}  // namespace
}  // namespace vortane
