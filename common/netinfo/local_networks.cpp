#include "common/netinfo/local_networks.h"

namespace vortane::netinfo {

bool within(const AttachedNetwork& network, int family, const std::uint8_t* address) {
  if (network.family != family) return false;
  const int bits = network.prefixLength;
  const int whole = bits / 8;
  for (int i = 0; i < whole; ++i) {
    if (network.address[static_cast<std::size_t>(i)] != address[i]) return false;
  }
  if (bits % 8 == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF00 >> (bits % 8));
  return (network.address[static_cast<std::size_t>(whole)] & mask) == (address[whole] & mask);
}

}  // namespace vortane::netinfo
