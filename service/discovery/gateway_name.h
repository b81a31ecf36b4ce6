#pragma once

// Which internet gateways serve a PIN: its region follows from the PIN's value.

#include <string>

namespace vortane {

inline constexpr int kGatewayPort = 9527;

// The PIN read as atoi reads it, widened with its sign, as an unsigned remainder of 5.
int regionIndex(const std::string& pin);
// The region's suffix: ".use1", ".usw1", ".eu01", ".as02", ".as01".
const char* regionSuffix(int index);
// "gate" + region suffix + gateway domain.
std::string gatewayHostName(const std::string& pin, const std::string& gatewayDomain);

}  // namespace vortane
