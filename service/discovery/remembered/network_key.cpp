#include "service/discovery/remembered/network_key.h"

#include <sodium.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "common/text/hex_text.h"

namespace vortane {
namespace {

bool everyNetworkHasIt(const netinfo::AttachedNetwork& network) {
  const auto& a = network.address;
  if (network.family == 4) return a[0] == 127 || (a[0] == 169 && a[1] == 254);
  const bool loopback =
      std::all_of(a.begin(), a.end() - 1, [](auto b) { return b == 0; }) && a[15] == 1;
  return loopback || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80);
}

// The network's own part: the address with the host's bits cleared.
std::string prefixOf(const netinfo::AttachedNetwork& network) {
  const int length = network.family == 4 ? 4 : 16;
  const int bits = std::clamp(network.prefixLength, 0, length * 8);
  std::string prefix(1, static_cast<char>(network.family));
  for (int i = 0; i < length; ++i) {
    const int kept = std::clamp(bits - i * 8, 0, 8);
    const auto mask = static_cast<std::uint8_t>(0xFF00 >> kept);
    prefix += static_cast<char>(network.address[static_cast<std::size_t>(i)] & mask);
  }
  prefix += static_cast<char>(bits);
  return prefix;
}

}  // namespace

std::string networkKey(const std::vector<netinfo::AttachedNetwork>& networks) {
  std::set<std::string> prefixes;
  for (const auto& network : networks) {
    if (network.family == 4 || network.family == 6) {
      if (!everyNetworkHasIt(network)) prefixes.insert(prefixOf(network));
    }
  }
  if (prefixes.empty()) return {};
  std::string all;
  for (const std::string& prefix : prefixes) all += prefix;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(all.data()), all.size());
  return text::hexText(std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

}  // namespace vortane
