#include "service/control/command_line.h"

#include <cstring>
#include <string>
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

void applySetting(std::string_view line, ServiceArguments& arguments) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;
  if (line.substr(0, equals) == kShareLocalNetworks) {
    arguments.shareLocalNetworks = line.substr(equals + 1) == "1";
  }
}

void readSettings(const ByteSource& source, ServiceArguments& arguments) {
  std::string line;
  std::size_t read = 0;
  for (int byte = source(); byte >= 0 && read < kSettingsCapacity; byte = source(), ++read) {
    if (byte != '\n') {
      line.push_back(static_cast<char>(byte));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    applySetting(line, arguments);
    line.clear();
  }
  applySetting(line, arguments);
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
  if (std::string_view(argv[3]) == kPinFromInput) {
    arguments.pin = readPinLine(pinSource);
    readSettings(pinSource, arguments);
  } else {
    arguments.pin = takeArgument(argv[3]);
  }
  arguments.siteId = argv[2];
  arguments.scanType = text::readNumber(argv[1]);
  return arguments;
}

}  // namespace vortane
