#pragma once

#include <istream>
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

// Exactly four arguments after the program name, or nothing. `pinSource` is read only when the
// PIN argument asks for it; the line's terminator is not part of the PIN.
std::optional<ServiceArguments> parseArguments(int argc, const char* const* argv,
                                               std::istream& pinSource);

}  // namespace vortane
