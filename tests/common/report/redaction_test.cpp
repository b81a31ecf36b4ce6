// What a report keeps of its texts: the peer's addresses as they are, every other address as
// its kind, no home folder, no user name, and everything else untouched.

#include "common/report/redaction.h"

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
      {"C:\\Users\\ANA\\x by Ana", "C:\\Users\\[user]\\x by [user]"},
      // Wherever an address stands, whatever touches it.
      {"dial tcp 10.0.0.1:80: connect", "dial tcp [private IPv4]:80: connect"},
      {"10.0.0.1:80:443", "[private IPv4]:80:443"},
      {"10.0.0.1...", "[private IPv4]..."},
      {"x10.0.0.1 ip10.0.0.1 _10.0.0.1 10.0.0.1ms 10.0.0.1a",
       "x[private IPv4] ip[private IPv4] _[private IPv4] [private IPv4]ms [private IPv4]a"},
      {"a:10.0.0.1 ff:10.0.0.1 1:10.0.0.1", "a:[private IPv4] ff:[private IPv4] 1:[private IPv4]"},
      {"10.0.0.1.53 > 8.8.8.8.53:", "[private IPv4].53 > [public IPv4].53:"},
      {"::ffff:10.0.0.1:80", "[global IPv6]:[private IPv4]:80"},
      {"[fd00::1]:443 fe80::1%eth0 FE80::ABCD",
       "[[unique-local IPv6]]:443 [link-local IPv6]%eth0 [link-local IPv6]"},
      {"fd00:99::1: refused", "[unique-local IPv6]: refused"},
      {"2001:db8::zz 2001:db8:1:2:3:4:5:6:7 1:2:3::4::5 1:2:3:4:5:6:7",
       "[global IPv6]zz [global IPv6]:7 [global IPv6]::5 [IPv6]"},
      {"at 14:25:05 and 1234.1.1.1, not 1.2.3", "at 14:25:05 and 1234.1.1.1, not 1.2.3"},
      // A phone's name may be its owner's.
      {"Ana\\039s\\032phone._vortane_any._tcp.local announces\nx._vortane_any._tcp.local",
       "[phone's name]._vortane_any._tcp.local announces\n[phone's name]._vortane_any._tcp.local"},
      {"browsing _vortane_any._tcp.local", "browsing _vortane_any._tcp.local"},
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
