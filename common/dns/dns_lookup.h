#pragma once

// Type A look-ups through the system's resolver: the IPv4 addresses in the order of the
// answer, other record types skipped.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortane::net {

using Ipv4 = std::array<std::uint8_t, 4>;

// Nothing when no answer came back at all; an empty list when it held no A records.
std::optional<std::vector<Ipv4>> lookupA(const std::string& name);

// The IPv4 name servers the system's resolver asks (empty where they cannot be read).
std::vector<Ipv4> systemNameServers();

}  // namespace vortane::net
