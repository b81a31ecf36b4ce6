#pragma once

// Look-ups through the system's resolver: type A (the IPv4 addresses in the order of the answer,
// other record types skipped) and type TXT (each record's strings).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.h"

namespace vortane::net {

using Ipv4 = std::array<std::uint8_t, 4>;

// The addresses (an empty list when the answer held no A records), or what went wrong in the
// resolver's words for the log: "name not found", "no answer from the name servers", ...
Result<std::vector<Ipv4>> lookupA(const std::string& name);

// The character strings of the name's TXT records, in the order of the answer (an empty list
// when there are none), or what went wrong in the resolver's words.
Result<std::vector<std::string>> lookupTxt(const std::string& name);

// The IPv4 name servers the system's resolver asks (empty where they cannot be read).
std::vector<Ipv4> systemNameServers();

}  // namespace vortane::net
