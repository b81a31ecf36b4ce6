#pragma once

// IP addresses as they appear in text, read without the system's help (the report reads logs
// and tables of either system), and what kind of address each is.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vortane::report {

struct IpAddress {
  int family = 0;                        // 4 or 6
  std::array<std::uint8_t, 16> bytes{};  // network order; the first 4 for IPv4

  bool operator==(const IpAddress&) const = default;
};

// A dotted IPv4 address (four decimal parts of 0 to 255) or an IPv6 address in any of its
// written forms (with "::", with a dotted tail); none for anything else.
std::optional<IpAddress> parseIpAddress(std::string_view text);

// Dotted IPv4, or IPv6 as eight hexadecimal groups (no shortening: both systems' tables are
// written alike).
std::string addressText(const IpAddress& address);

// "loopback IPv4", "private IPv4", "link-local IPv6", "public IPv4", …: what may be told of
// an address without telling the address.
std::string addressKind(const IpAddress& address);

}  // namespace vortane::report
