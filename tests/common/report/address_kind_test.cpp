// Addresses read from text as either system writes them, and what the report says of each.

#include "common/report/address_kind.h"

#include <gtest/gtest.h>

namespace vortane::report {
namespace {

TEST(AddressKind, EachWrittenFormIsReadAndToldByItsKind) {
  const struct {
    const char* text;
    const char* kind;
  } cases[] = {
      {"10.1.2.3", "private IPv4"},
      {"172.31.255.1", "private IPv4"},
      {"172.32.0.1", "public IPv4"},
      {"192.168.0.1", "private IPv4"},
      {"169.254.1.1", "link-local IPv4"},
      {"127.0.0.1", "loopback IPv4"},
      {"100.64.0.1", "shared (carrier) IPv4"},
      {"224.0.0.251", "multicast IPv4"},
      {"255.255.255.255", "broadcast IPv4"},
      {"8.8.8.8", "public IPv4"},
      {"::1", "loopback IPv6"},
      {"::", "unspecified IPv6"},
      {"fe80::1", "link-local IPv6"},
      {"FD00:99::1", "unique-local IPv6"},
      {"2001:db8::1", "global IPv6"},
      {"ff02::fb", "multicast IPv6"},
      {"::ffff:10.0.0.1", "private IPv4 (as IPv6)"},
      {"1:2:3:4:5:6:7:8", "global IPv6"},
      {"fd00:99:0:0:0:0:0:2", "unique-local IPv6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = parseIpAddress(c.text);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(addressKind(*address), c.kind);
    EXPECT_EQ(parseIpAddress(addressText(*address)), address) << addressText(*address);
  }
}

TEST(AddressKind, TextThatIsNoAddressIsNotRead) {
  for (const char* text : {"", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1234.1.1.1", "1.2.3.", "1::2::3",
                           "1:2:3:4:5:6:7:8:9", "12345::", "g::1", "14:00:00", "::ffff:1.2.3",
                           "1:2:3:4:5:6:7", "aa:bb:cc:dd:ee:ff", "1.2.1"}) {
    EXPECT_FALSE(parseIpAddress(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace vortane::report
