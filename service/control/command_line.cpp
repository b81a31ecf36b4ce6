#include "service/control/command_line.h"

#include <cstring>
#include <string_view>

#include "common/text/decimal_number.h"

namespace vortane {
namespace {

// Byte by byte into locked memory: no other buffer ever holds the PIN.
SecretBytes readPinLine(const ByteSource& source) {
  SecretBytes pin(kPinCapacity);
  for (int byte = source(); byte >= 0 && byte != '\n'; byte = source()) {
    pin.push(static_cast<std::uint8_t>(byte));
  }
  if (!pin.empty() && pin.data()[pin.size() - 1] == '\r') pin.resize(pin.size() - 1);
  return pin;
}

SecretBytes takeArgument(char* argument) {
  const std::size_t length = std::strlen(argument);
  SecretBytes pin(kPinCapacity);
  for (std::size_t i = 0; i < length; ++i) pin.push(static_cast<std::uint8_t>(argument[i]));
  wipeMemory(argument, length);
  return pin;
}

}  // namespace

std::optional<ServiceArguments> parseArguments(int argc, char** argv, const ByteSource& pinSource) {
  if (argc != 5) return std::nullopt;
  ServiceArguments arguments;
  arguments.flag = text::readNumber(argv[4]) != 0;
  arguments.pin =
      std::string_view(argv[3]) == kPinFromInput ? readPinLine(pinSource) : takeArgument(argv[3]);
  arguments.siteId = argv[2];
  arguments.scanType = text::readNumber(argv[1]);
  return arguments;
}

}  // namespace vortane
