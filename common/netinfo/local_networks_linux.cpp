#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "common/netinfo/local_networks.h"

namespace vortane::netinfo {
namespace {

int prefixOf(const std::uint8_t* mask, std::size_t size) {
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    for (std::uint8_t bit = 0x80; bit != 0 && (mask[i] & bit) != 0; bit >>= 1) ++bits;
    if (mask[i] != 0xFF) break;
  }
  return bits;
}

}  // namespace

std::vector<AttachedNetwork> attachedNetworks() {
  std::vector<AttachedNetwork> networks;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return networks;
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owned(list, ::freeifaddrs);
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr) continue;
    AttachedNetwork network;
    network.device = entry->ifa_name;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
      network.family = 4;
      std::memcpy(network.address.data(), &address->sin_addr, 4);
      network.prefixLength =
          prefixOf(reinterpret_cast<const std::uint8_t*>(&mask->sin_addr), 4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      const auto* mask = reinterpret_cast<const sockaddr_in6*>(entry->ifa_netmask);
      network.family = 6;
      std::memcpy(network.address.data(), &address->sin6_addr, 16);
      network.prefixLength =
          prefixOf(reinterpret_cast<const std::uint8_t*>(&mask->sin6_addr), 16);
    } else {
      continue;
    }
    networks.push_back(std::move(network));
  }
  return networks;
}

std::vector<std::array<std::uint8_t, 4>> dhcpServers() {
  // The leases belong to whichever client the system runs; the rules here do not need them.
  return {};
}

}  // namespace vortane::netinfo
