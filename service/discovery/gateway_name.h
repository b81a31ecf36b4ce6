#pragma once

// Which internet gateways serve a PIN: its region follows from the PIN's value.

#include <string>

namespace vortane {

inline constexpr int kGatewayPort = 9527;

// The region's suffix: ".use1", ".usw1", ".eu01", ".as02", ".as01" (the PIN's region, as its
// keys tell it).
const char* regionSuffix(int index);
// "gate" + region suffix + gateway domain.
std::string gatewayHostName(int region, const std::string& gatewayDomain);

}  // namespace vortane
