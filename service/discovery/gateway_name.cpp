#include "service/discovery/gateway_name.h"

namespace vortane {

const char* regionSuffix(int index) {
  static const char* const kSuffixes[] = {".use1", ".usw1", ".eu01", ".as02", ".as01"};
  return kSuffixes[index];
}

std::string gatewayHostName(int region, const std::string& gatewayDomain) {
  return std::string("gate") + regionSuffix(region) + gatewayDomain;
}

}  // namespace vortane
