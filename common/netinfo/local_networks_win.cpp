#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "common/netinfo/local_networks.h"
#include "common/text/wide_text.h"

namespace vortane::netinfo {

namespace {

// The adapters as the IP Helper lists them; empty when it cannot.
std::vector<unsigned char> adapterList() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && status == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                                 GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
  }
  if (status != NO_ERROR) buffer.clear();
  return buffer;
}

const IP_ADAPTER_ADDRESSES* firstAdapter(const std::vector<unsigned char>& list) {
  return list.empty() ? nullptr : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data());
}

}  // namespace

std::vector<std::array<std::uint8_t, 4>> dhcpServers() {
  std::vector<std::array<std::uint8_t, 4>> servers;
  const std::vector<unsigned char> list = adapterList();
  for (const auto* adapter = firstAdapter(list); adapter != nullptr; adapter = adapter->Next) {
    const sockaddr* server = adapter->Dhcpv4Server.lpSockaddr;
    if (!adapter->Dhcpv4Enabled || server == nullptr || server->sa_family != AF_INET) continue;
    std::array<std::uint8_t, 4> address{};
    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(server)->sin_addr, 4);
    servers.push_back(address);
  }
  return servers;
}

std::vector<AttachedNetwork> attachedNetworks() {
  std::vector<AttachedNetwork> networks;
  const std::vector<unsigned char> list = adapterList();
  for (const auto* adapter = firstAdapter(list); adapter != nullptr; adapter = adapter->Next) {
    const std::string name = text::narrow(adapter->FriendlyName);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr) continue;
      AttachedNetwork network;
      network.device = name;
      network.prefixLength = unicast->OnLinkPrefixLength;
      if (address->sa_family == AF_INET) {
        network.family = 4;
        std::memcpy(network.address.data(),
                    &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
      } else if (address->sa_family == AF_INET6) {
        network.family = 6;
        std::memcpy(network.address.data(),
                    &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
      } else {
        continue;
      }
      networks.push_back(std::move(network));
    }
  }
  return networks;
}

}  // namespace vortane::netinfo
