#pragma once

// What a problem report may not tell, taken out of its text: the user's home folder and name
// (letters in any case), and every IP address but the peer's, each of which becomes its kind
// ("[private IPv4]"), wherever it stands; what looks like an IPv6 address but does not read as
// one becomes "[IPv6]", hardware addresses "[hardware address]", and a phone's service name
// "[phone's name]._vortane_any._tcp.local". The PIN, its digest and the keys
// never reach the texts a report is made of (the service never writes them); this is the second
// guard for what could identify the user or the networks they were on.

#include <string>
#include <string_view>
#include <vector>

#include "common/report/address_kind.h"

namespace vortane::report {

struct Redaction {
  std::vector<IpAddress> kept;  // the peer's addresses: told as they are
  std::string userName;         // whole words only
  std::string homePath;
};

std::string redact(std::string_view text, const Redaction& facts);

}  // namespace vortane::report
