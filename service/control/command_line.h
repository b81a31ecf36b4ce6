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
};

// A PIN argument of exactly this text means: read the PIN as one line from standard input,
// so that it never shows in the process list.
inline constexpr const char* kPinFromInput = "-";
// The most of a PIN that is kept; the rest of its line is read past.
inline constexpr std::size_t kPinCapacity = 256;

// One byte of the PIN's source at a time (standard input), or a negative value at its end.
using ByteSource = std::function<int()>;

// Exactly four arguments after the program name, or nothing. `pinSource` is read only when the
// PIN argument asks for it, up to the end of its first line; the line's terminator is not part
// of the PIN. A PIN given as the argument itself is overwritten in `argv` once it is read.
std::optional<ServiceArguments> parseArguments(int argc, char** argv, const ByteSource& pinSource);

}  // namespace vortane
