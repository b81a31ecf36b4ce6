#pragma once

// The data endpoints a peer lists in its answer to the site id: a JSON array whose elements
// with a string "host" and a 32-bit "port" count, in order; other elements are skipped.

#include <cstdint>
#include <string>
#include <vector>

#include "common/json/json_value.h"

namespace vortane {

struct CandidateEntry {
  std::string host;  // an IPv4 or IPv6 address text, or a DNS name
  std::uint16_t port;
};

// The entries of a parsed list (the caller has checked that it is an array).
std::vector<CandidateEntry> candidateEntries(const JsonValue& list);

}  // namespace vortane
