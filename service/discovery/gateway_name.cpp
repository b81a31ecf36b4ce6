#include "service/discovery/gateway_name.h"

#include <cstdint>

#include "common/text/decimal_number.h"

namespace vortane {

int regionIndex(const std::string& pin) {
  const auto widened =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(text::readNumber(pin.c_str())));
  return static_cast<int>(widened % 5);
}

const char* regionSuffix(int index) {
  static const char* const kSuffixes[] = {".use1", ".usw1", ".eu01", ".as02", ".as01"};
  return kSuffixes[index];
}

std::string gatewayHostName(const std::string& pin, const std::string& gatewayDomain) {
  return std::string("gate") + regionSuffix(regionIndex(pin)) + gatewayDomain;
}

}  // namespace vortane
