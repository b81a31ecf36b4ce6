#include "service/control/command_line.h"

#include <string_view>

#include "common/text/decimal_number.h"

namespace vortane {

namespace {

std::string readPinLine(const ByteSource& source) {
  std::string line;
  for (int byte = source(); byte >= 0 && byte != '\n'; byte = source()) {
    line.push_back(static_cast<char>(byte));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<ServiceArguments> parseArguments(int argc, const char* const* argv,
                                               const ByteSource& pinSource) {
  if (argc != 5) return std::nullopt;
  ServiceArguments arguments;
  arguments.flag = text::readNumber(argv[4]) != 0;
  arguments.pin =
      std::string_view(argv[3]) == kPinFromInput ? readPinLine(pinSource) : std::string(argv[3]);
  arguments.siteId = argv[2];
  arguments.scanType = text::readNumber(argv[1]);
  return arguments;
}

}  // namespace vortane
