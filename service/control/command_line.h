#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/secret/secret_bytes.h"

namespace vortane {

// The service's four arguments, in command-line order.
struct ServiceArguments {
  int scanType = 0;
  std::string siteId;
  // Locked, and wiped as soon as its digest is made; never copied.
  SecretBytes pin;
  bool flag = false;
  // From the settings after the PIN's line: traffic to the attached private networks passes
  // outside the tunnel.
  bool shareLocalNetworks = false;
};

// After the PIN's line on standard input, the user's settings for the run, one "name=value" line
// each, to the end of the input (the host program closes it). Unknown names are passed over.
inline constexpr const char* kShareLocalNetworks = "share-local-networks";
// The most of the settings that is read.
inline constexpr std::size_t kSettingsCapacity = 4096;

// A PIN argument of exactly this text means: read the PIN as one line from standard input,
// so that it never shows in the process list.
inline constexpr const char* kPinFromInput = "-";
// The most of a PIN that is kept; the rest of its line is read past.
inline constexpr std::size_t kPinCapacity = 256;

// One byte of the PIN's source at a time (standard input), or a negative value at its end.
using ByteSource = std::function<int()>;

// Exactly four arguments after the program name, or nothing. `pinSource` is read only when the
// PIN argument asks for it: its first line (whose terminator is not part of the PIN), then the
// settings to its end. A PIN given as the argument itself is overwritten in `argv` once it is read.
std::optional<ServiceArguments> parseArguments(int argc, char** argv, const ByteSource& pinSource);

}  // namespace vortane
