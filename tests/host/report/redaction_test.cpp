// What a report keeps of its texts: the peer's addresses as they are, every other address as
// its kind, no home folder, no user name, and everything else untouched.

#include "host/report/redaction.h"

#include <gtest/gtest.h>

namespace vortane::report {
namespace {

TEST(Redaction, OnlyThePeersAddressesAreToldAsTheyAre) {
  Redaction facts{
      {*parseIpAddress("10.99.0.2"), *parseIpAddress("fd00:99::2")}, "ana", "/home/ana"};
  const struct {
    const char* text;
    const char* told;
  } cases[] = {
      {"peer taken: an internet gateway at 10.99.0.2",
       "peer taken: an internet gateway at 10.99.0.2"},
      {"peer fd00:99:0:0:0:0:0:2 port 9527", "peer fd00:99:0:0:0:0:0:2 port 9527"},
      {"client 10.99.0.1/24 and fd00:99::1.", "client [private IPv4]/24 and [unique-local IPv6]."},
      {"from 10.99.0.1:5353, to 8.8.8.8:", "from [private IPv4]:5353, to [public IPv4]:"},
      {"vc1: up 192.168.1.20/24 fe80::1c2:3/64", "vc1: up [private IPv4]/24 [link-local IPv6]/64"},
      {"(203.0.113.9)", "([public IPv4])"},
      {"mac aa:bb:cc:dd:ee:ff here", "mac [hardware address] here"},
      {"std::string at 2026-12-18T14:00:00Z, version 1.2.1, kernel 6.1.0-18",
       "std::string at 2026-12-18T14:00:00Z, version 1.2.1, kernel 6.1.0-18"},
      {"/home/ana/.local/state/vortane/service.log for ana (anatomy, ana_b)",
       "[home]/.local/state/vortane/service.log for [user] (anatomy, ana_b)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact(c.text, facts), c.told) << c.text;
  }
}

TEST(Redaction, NothingToHideLeavesTheTextAsItIs) {
  const std::string text = "a line with no address, no user and a home of /";
  EXPECT_EQ(redact(text, {{}, "", "/"}), text);
}

}  // namespace
}  // namespace vortane::report
