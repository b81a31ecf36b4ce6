/*
 * Turns the Windows adapter list into the common network snapshot. The list is fetched into a
 * local buffer and walked once; each adapter gives one link, its addresses that reach peers and
 * one default route per gateway. All entries of an adapter carry the same index, by which the
 * view's functions join them again. The view holds copies, so the buffer can go when the read
 * returns.
 */
#include "service/netwatch/network/network_view_win.h"

#include <cstring>
#include <vector>

#include "common/text/wide_text.h"

namespace vortane::netwatch {
namespace {

// An IPv4 or IPv6 address as the view keeps it; false for any other family.
bool readAddress(const SOCKET_ADDRESS& from, int& family, std::array<std::uint8_t, 16>& to) {
  if (from.lpSockaddr == nullptr) return false;
  if (from.lpSockaddr->sa_family == AF_INET) {
    family = 4;
    // Only 4 bytes are written; the callers pass a zeroed array, so the other 12 stay zero and
    // equal addresses compare equal.
    std::memcpy(to.data(), &reinterpret_cast<const sockaddr_in*>(from.lpSockaddr)->sin_addr, 4);
    return true;
  }
  if (from.lpSockaddr->sa_family == AF_INET6) {
    family = 6;
    std::memcpy(to.data(), &reinterpret_cast<const sockaddr_in6*>(from.lpSockaddr)->sin6_addr, 16);
    return true;
  }
  return false;
}

// Link-local (169.254/16, fe80::/10) and loopback addresses reach no peer.
bool reachesPeers(int family, const std::array<std::uint8_t, 16>& bytes) {
  if (family == 4) return bytes[0] != 127 && !(bytes[0] == 169 && bytes[1] == 254);
  const std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The mask keeps the top two bits of the second byte: fe80 to febf give 0x80 and are dropped,
  // while fec0 gives 0xc0 and passes.
  return bytes != loopback && !(bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80);
}

void readAdapter(const IP_ADAPTER_ADDRESSES& adapter, NetworkView& view) {
  // Windows sets IfIndex to 0 on an adapter without IPv4; its IPv6 index then stands for the link.
  const int index = static_cast<int>(adapter.IfIndex != 0 ? adapter.IfIndex : adapter.Ipv6IfIndex);
  view.links.push_back(
      {index, adapter.FriendlyName == nullptr ? std::string() : text::narrow(adapter.FriendlyName),
       adapter.OperStatus == IfOperStatusUp, adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK});
  for (const IP_ADAPTER_UNICAST_ADDRESS* a = adapter.FirstUnicastAddress; a != nullptr;
       a = a->Next) {
    AddressView entry;
    entry.index = index;
    if (readAddress(a->Address, entry.family, entry.bytes) &&
        reachesPeers(entry.family, entry.bytes)) {
      view.addresses.push_back(entry);
    }
  }
  // Windows gives the gateways of an adapter's default routes with the adapter.
  for (const IP_ADAPTER_GATEWAY_ADDRESS_LH* g = adapter.FirstGatewayAddress; g != nullptr;
       g = g->Next) {
    DefaultRouteView route;
    route.index = index;
    if (!readAddress(g->Address, route.family, route.gateway)) continue;
    // This is the metric of the interface for that family, so two gateways of one family on an
    // adapter tie, and bestDefaultRoute() keeps the first.
    route.metric = route.family == 4 ? adapter.Ipv4Metric : adapter.Ipv6Metric;
    view.defaultRoutes.push_back(route);
  }
}

}  // namespace

NetworkView viewFromAdapters(const IP_ADAPTER_ADDRESSES* first) {
  NetworkView view;
  for (const IP_ADAPTER_ADDRESSES* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    readAdapter(*adapter, view);
  }
  return view;
}

NetworkView readNetworkView() {
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST |
                           GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16384;
  std::vector<unsigned char> buffer;
  // Starts as the overflow code so that the loop runs its first round; any other result ends it.
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // The list may grow between the calls: ask again with the size the system named.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // A list that still does not fit after three rounds ends here too, with an empty view.
  if (result != NO_ERROR) return {};
  return viewFromAdapters(reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()));
}

}  // namespace vortane::netwatch
