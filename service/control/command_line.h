#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vortane {

// The service's four arguments, in command-line order.
struct ServiceArguments {
  int scanType = 0;
  std::string siteId;
  std::string pin;
  bool flag = false;
};

// A PIN argument of exactly this text means: read the PIN as one line from standard input,
// so that it never shows in the process list.
inline constexpr const char* kPinFromInput = "-";

// One byte of the PIN's source at a time (standard input), or a negative value at its end.
using ByteSource = std::function<int()>;

// Exactly four arguments after the program name, or nothing. `pinSource` is read only when the
// PIN argument asks for it, up to the end of its first line; the line's terminator is not part
// of the PIN.
std::optional<ServiceArguments> parseArguments(int argc, const char* const* argv,
                                               const ByteSource& pinSource);

}  // namespace vortane
