#include "service/tunnel/firewall/shared_networks.h"

#include <algorithm>

namespace vortane::firewall {
namespace {

Prefix v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, int length) {
  return {kIpv4, {a, b, c, d}, length};
}

Prefix v6(std::uint8_t a, std::uint8_t b, int length) {
  return {kIpv6, {a, b}, length};
}

const std::vector<Prefix>& privateRanges() {
  static const std::vector<Prefix> ranges = {v4(10, 0, 0, 0, 8),     v4(172, 16, 0, 0, 12),
                                             v4(192, 168, 0, 0, 16), v4(169, 254, 0, 0, 16),
                                             v6(0xfc, 0, 7),         v6(0xfe, 0x80, 10)};
  return ranges;
}

const std::vector<Prefix>& localBroadcastRanges() {
  static const std::vector<Prefix> ranges = {v4(224, 0, 0, 0, 24), v4(239, 0, 0, 0, 8),
                                             v4(255, 255, 255, 255, 32), v6(0xff, 0x02, 16)};
  return ranges;
}

int addressBits(int family) {
  return family == kIpv4 ? 32 : 128;
}

Prefix networkOf(const netinfo::AttachedNetwork& network) {
  Prefix prefix{network.family, network.address, network.prefixLength};
  for (int bit = prefix.length; bit < addressBits(network.family); ++bit) {
    prefix.address[static_cast<std::size_t>(bit / 8)] &=
        static_cast<std::uint8_t>(~(0x80 >> (bit % 8)));
  }
  return prefix;
}

// The whole attached prefix inside the range: no shorter, and its address within.
bool sharable(const netinfo::AttachedNetwork& network) {
  return std::any_of(privateRanges().begin(), privateRanges().end(), [&](const Prefix& range) {
    return network.prefixLength >= range.length &&
           network.prefixLength <= addressBits(network.family) &&
           netinfo::within({range.family, range.address, range.length, {}}, network.family,
                           network.address.data());
  });
}

bool sameRange(const Prefix& a, const Prefix& b) {
  return a.family == b.family && a.length == b.length && a.address == b.address;
}

}  // namespace

std::vector<Prefix> sharedNetworks(const std::vector<netinfo::AttachedNetwork>& attached,
                                   const std::string& tunnelDevice) {
  std::vector<Prefix> shared;
  for (const netinfo::AttachedNetwork& network : attached) {
    if (network.device == tunnelDevice || !sharable(network)) continue;
    const Prefix range = networkOf(network);
    const bool known = std::any_of(shared.begin(), shared.end(),
                                   [&](const Prefix& other) { return sameRange(other, range); });
    if (!known) shared.push_back(range);
  }
  shared.insert(shared.end(), localBroadcastRanges().begin(), localBroadcastRanges().end());
  return shared;
}

}  // namespace vortane::firewall
