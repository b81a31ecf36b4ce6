/*
 * Builds the network snapshot on Linux from three libnl caches read over one netlink socket:
 * links, then addresses, then default routes. Each reader copies what it needs into plain structs
 * and its cache is freed when it returns, so the view holds no pointer into libnl's memory. A
 * cache that cannot be read leaves its list empty, and the other readers still run.
 */
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "service/netwatch/network/network_view.h"

namespace vortane::netwatch {
namespace {

// libnl allocates these objects itself, so unique_ptr has to give them back through libnl and not
// through delete.
struct SocketFree {
  void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct CacheFree {
  void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using Socket = std::unique_ptr<nl_sock, SocketFree>;
using Cache = std::unique_ptr<nl_cache, CacheFree>;

// Calls `visit` with each object of the cache, as the cache's own type.
template <typename Object, typename Visit>
void forEach(nl_cache* cache, Visit visit) {
  // The objects belong to the cache: a visitor copies what it wants to keep and must not free
  // them.
  for (nl_object* object = nl_cache_get_first(cache); object != nullptr;
       object = nl_cache_get_next(object)) {
    visit(reinterpret_cast<Object*>(object));
  }
}

int familyOf(int af) {
  // Both callers let only AF_INET and AF_INET6 through first; another family would come out as 6.
  return af == AF_INET ? 4 : 6;
}

void copyBytes(nl_addr* from, std::array<std::uint8_t, 16>& to) {
  // A route without a gateway arrives here as null and keeps its zeroed bytes.
  if (from == nullptr) return;
  // An IPv4 address fills 4 of the 16 bytes and leaves the rest zero, so whole arrays can be
  // compared.
  const auto length = std::min<std::size_t>(nl_addr_get_len(from), to.size());
  std::memcpy(to.data(), nl_addr_get_binary_addr(from), length);
}

void readLinks(nl_sock* socket, NetworkView& view) {
  nl_cache* raw = nullptr;
  if (rtnl_link_alloc_cache(socket, AF_UNSPEC, &raw) != 0) return;
  const Cache cache(raw);
  forEach<rtnl_link>(raw, [&](rtnl_link* link) {
    const unsigned flags = rtnl_link_get_flags(link);
    const char* name = rtnl_link_get_name(link);
    view.links.push_back({rtnl_link_get_ifindex(link), name == nullptr ? "" : name,
                          (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0,
                          (flags & IFF_LOOPBACK) != 0});
  });
}

void readAddresses(nl_sock* socket, NetworkView& view) {
  nl_cache* raw = nullptr;
  if (rtnl_addr_alloc_cache(socket, &raw) != 0) return;
  const Cache cache(raw);
  forEach<rtnl_addr>(raw, [&](rtnl_addr* addr) {
    // Scope numbers grow as the reach shrinks: global is 0, link 253 and host 254, so the
    // comparison below drops the last two and keeps global addresses.
    const int family = rtnl_addr_get_family(addr);
    // Link-local and host addresses reach no peer.
    if ((family != AF_INET && family != AF_INET6) || rtnl_addr_get_scope(addr) >= RT_SCOPE_LINK) {
      return;
    }
    AddressView entry;
    entry.index = rtnl_addr_get_ifindex(addr);
    entry.family = familyOf(family);
    copyBytes(rtnl_addr_get_local(addr), entry.bytes);
    view.addresses.push_back(entry);
  });
}

void readDefaultRoutes(nl_sock* socket, NetworkView& view) {
  nl_cache* raw = nullptr;
  if (rtnl_route_alloc_cache(socket, AF_UNSPEC, 0, &raw) != 0) return;
  const Cache cache(raw);
  forEach<rtnl_route>(raw, [&](rtnl_route* route) {
    const int family = rtnl_route_get_family(route);
    nl_addr* destination = rtnl_route_get_dst(route);
    // A default route shows up either without a destination or with one of prefix length 0.
    const bool isDefault = destination == nullptr || nl_addr_get_prefixlen(destination) == 0;
    // Other tables, and types such as blackhole or unreachable, are left out. The count of next
    // hops is checked here because the first one is read below.
    if ((family != AF_INET && family != AF_INET6) || !isDefault ||
        rtnl_route_get_table(route) != RT_TABLE_MAIN || rtnl_route_get_type(route) != RTN_UNICAST ||
        rtnl_route_get_nnexthops(route) < 1) {
      return;
    }
    // A route with several next hops is recorded by its first one alone.
    rtnl_nexthop* hop = rtnl_route_nexthop_n(route, 0);
    DefaultRouteView entry;
    entry.index = rtnl_route_nh_get_ifindex(hop);
    entry.family = familyOf(family);
    entry.metric = rtnl_route_get_priority(route);
    copyBytes(rtnl_route_nh_get_gateway(hop), entry.gateway);
    view.defaultRoutes.push_back(entry);
  });
}

}  // namespace

NetworkView readNetworkView() {
  NetworkView view;
  Socket socket(nl_socket_alloc());
  // Without a connected socket the view comes back empty, and usable() is false for it.
  if (!socket || nl_connect(socket.get(), NETLINK_ROUTE) != 0) return view;
  readLinks(socket.get(), view);
  readAddresses(socket.get(), view);
  readDefaultRoutes(socket.get(), view);
  return view;
}

}  // namespace vortane::netwatch
