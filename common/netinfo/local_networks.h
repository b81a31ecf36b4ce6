#pragma once

// The networks this computer is attached to, as its interfaces' addresses say: each address with
// its prefix length and the interface that holds it. Read afresh on every call.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vortane::netinfo {

struct AttachedNetwork {
  int family = 0;                          // 4 or 6
  std::array<std::uint8_t, 16> address{};  // network order; the first 4 bytes for IPv4
  int prefixLength = 0;
  std::string device;  // the interface that holds it
};

std::vector<AttachedNetwork> attachedNetworks();

// The IPv4 DHCP servers this computer's adapters lease from, where the system tells them
// (Windows); none elsewhere.
std::vector<std::array<std::uint8_t, 4>> dhcpServers();

// Whether `address` (4 or 16 bytes as `family` says) lies within `network`'s prefix.
bool within(const AttachedNetwork& network, int family, const std::uint8_t* address);

}  // namespace vortane::netinfo
