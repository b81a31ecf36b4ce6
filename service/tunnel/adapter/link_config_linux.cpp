#include <linux/capability.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <memory>
#include <string>

#include "service/tunnel/adapter/link_config_linux.h"

namespace vortane::linux_link {
namespace {

struct SocketFree {
  void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct LinkPut {
  void operator()(rtnl_link* link) const { rtnl_link_put(link); }
};
struct AddrPut {
  void operator()(rtnl_addr* addr) const { rtnl_addr_put(addr); }
};
struct RoutePut {
  void operator()(rtnl_route* route) const { rtnl_route_put(route); }
};
struct NlAddrPut {
  void operator()(nl_addr* addr) const { nl_addr_put(addr); }
};
using Socket = std::unique_ptr<nl_sock, SocketFree>;
using Link = std::unique_ptr<rtnl_link, LinkPut>;
using Addr = std::unique_ptr<rtnl_addr, AddrPut>;
using Route = std::unique_ptr<rtnl_route, RoutePut>;
using NlAddr = std::unique_ptr<nl_addr, NlAddrPut>;

constexpr unsigned kDefaultRouteMetric = 1;

// A connected routing socket, or none with the library's error in `error`.
Socket connectRoute(int* error) {
  Socket socket(nl_socket_alloc());
  *error = socket ? nl_connect(socket.get(), NETLINK_ROUTE) : -NLE_NOMEM;
  if (*error < 0) socket.reset();
  return socket;
}

NlAddr address(int family, const std::uint8_t* bytes, std::size_t size, unsigned prefix) {
  NlAddr result(nl_addr_build(family, bytes, size));
  if (result) nl_addr_set_prefixlen(result.get(), static_cast<int>(prefix));
  return result;
}

// 0, or a negative error of the netlink library.
int addAddress(nl_sock* socket, int ifindex, int family, const std::uint8_t* bytes,
               std::size_t size) {
  Addr entry(rtnl_addr_alloc());
  NlAddr local = address(family, bytes, size, static_cast<unsigned>(size * 8));
  if (!entry || !local) return -NLE_NOMEM;
  rtnl_addr_set_ifindex(entry.get(), ifindex);
  rtnl_addr_set_local(entry.get(), local.get());
  // Usable at once, as a "preferred" address: no duplicate detection on a point-to-point link.
  if (family == AF_INET6) rtnl_addr_set_flags(entry.get(), IFA_F_NODAD);
  return rtnl_addr_add(socket, entry.get(), 0);
}

// A route on the link (no gateway) or through `gateway`; metric 0 leaves the kernel's own.
// 0, or a negative error of the netlink library.
int addRoute(nl_sock* socket, int ifindex, int family, const std::uint8_t* destination,
             std::size_t size, unsigned prefix, const std::uint8_t* gateway, unsigned metric) {
  static const std::uint8_t kAny[16] = {};
  Route route(rtnl_route_alloc());
  NlAddr dst = address(family, prefix == 0 ? kAny : destination, size, prefix);
  rtnl_nexthop* hop = rtnl_route_nh_alloc();
  if (!route || !dst || hop == nullptr) {
    if (hop != nullptr) rtnl_route_nh_free(hop);
    return -NLE_NOMEM;
  }
  rtnl_route_set_family(route.get(), static_cast<std::uint8_t>(family));
  rtnl_route_set_dst(route.get(), dst.get());
  rtnl_route_set_table(route.get(), RT_TABLE_MAIN);
  rtnl_route_set_protocol(route.get(), RTPROT_STATIC);
  rtnl_route_set_scope(route.get(), gateway == nullptr ? RT_SCOPE_LINK : RT_SCOPE_UNIVERSE);
  if (metric != 0) rtnl_route_set_priority(route.get(), metric);
  rtnl_route_nh_set_ifindex(hop, ifindex);
  if (gateway != nullptr) {
    NlAddr via = address(family, gateway, size, static_cast<unsigned>(size * 8));
    if (via) rtnl_route_nh_set_gateway(hop, via.get());
  }
  rtnl_route_add_nexthop(route.get(), hop);  // the route owns the hop from here
  return rtnl_route_add(socket, route.get(), NLM_F_CREATE | NLM_F_EXCL);
}

bool resolvedRuns() {
  struct stat info {};
  return ::stat("/run/systemd/resolve/io.systemd.Resolve", &info) == 0;
}

// The system's resolvectl, by its own path: the caller's PATH must not choose what runs.
const char* resolvectlPath() {
  for (const char* path : {"/usr/bin/resolvectl", "/bin/resolvectl"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

// Runs `path` with the given arguments and waits for it; success on exit code 0. The tool gets a
// clean environment and our network capability as an ambient one, so that resolved accepts its
// request when we hold the capability only from our own file (and nothing of the caller's
// environment can load code into it).
Status runTool(const char* path, const char* const* argv) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  const bool known = ::syscall(SYS_capget, &header, caps) == 0;
  caps[0].inheritable |= caps[0].permitted & (1u << CAP_NET_ADMIN);
  static const char* const environment[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    if (known && ::syscall(SYS_capset, &header, caps) == 0) {
      ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
    }
    ::execve(path, const_cast<char* const*>(argv), const_cast<char* const*>(environment));
    ::_exit(127);
  }
  if (pid < 0) return failure(ServiceErrorCode::none, lastSystemMessage());
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return failure(ServiceErrorCode::none, std::string(path) + " failed");
}

Status netlinkStatus(int error, const char* what) {
  if (error >= 0) return {};
  return failure(ServiceErrorCode::none, std::string(what) + ": " + nl_geterror(error));
}

// Adds up several steps: the first failure is told, every step is tried.
Status firstFailure(std::initializer_list<Status> steps) {
  for (const Status& step : steps) {
    if (!step.ok()) return step;
  }
  return {};
}

}  // namespace

Status bringUp(int ifindex, int mtu) {
  int error = 0;
  Socket socket = connectRoute(&error);
  if (!socket) return netlinkStatus(error, "bringing the link up");
  Link link(rtnl_link_alloc());
  Link change(rtnl_link_alloc());
  if (!link || !change) return netlinkStatus(-NLE_NOMEM, "bringing the link up");
  rtnl_link_set_ifindex(link.get(), ifindex);
  rtnl_link_set_flags(change.get(), IFF_UP);
  rtnl_link_set_mtu(change.get(), static_cast<unsigned>(mtu));
  return netlinkStatus(rtnl_link_change(socket.get(), link.get(), change.get(), 0),
                       "bringing the link up");
}

Status addAddresses(int ifindex, const AdapterAddresses& addresses) {
  int error = 0;
  Socket socket = connectRoute(&error);
  if (!socket) return netlinkStatus(error, "adding the addresses");
  const int v4 = addAddress(socket.get(), ifindex, AF_INET, addresses.clientV4.data(), 4);
  const int v6 = addAddress(socket.get(), ifindex, AF_INET6, addresses.clientV6.data(), 16);
  return firstFailure(
      {netlinkStatus(v4, "adding the IPv4 address"), netlinkStatus(v6, "adding the IPv6 address")});
}

Status addRoutes(int ifindex, const AdapterAddresses& addresses) {
  int error = 0;
  Socket socket = connectRoute(&error);
  if (!socket) return netlinkStatus(error, "adding the routes");
  const std::uint8_t* peerV4 = addresses.peerV4.data();
  const std::uint8_t* peerV6 = addresses.peerV6.data();
  const int peer4 = addRoute(socket.get(), ifindex, AF_INET, peerV4, 4, 32, nullptr, 0);
  const int any4 =
      addRoute(socket.get(), ifindex, AF_INET, nullptr, 4, 0, peerV4, kDefaultRouteMetric);
  const int peer6 = addRoute(socket.get(), ifindex, AF_INET6, peerV6, 16, 128, nullptr, 0);
  const int any6 =
      addRoute(socket.get(), ifindex, AF_INET6, nullptr, 16, 0, peerV6, kDefaultRouteMetric);
  return firstFailure({netlinkStatus(peer4, "adding the route to the peer (IPv4)"),
                       netlinkStatus(any4, "adding the default route (IPv4)"),
                       netlinkStatus(peer6, "adding the route to the peer (IPv6)"),
                       netlinkStatus(any6, "adding the default route (IPv6)")});
}

Status setDnsServers(const char* interfaceName) {
  const char* tool = resolvectlPath();
  if (!resolvedRuns() || tool == nullptr) {
    return failure(ServiceErrorCode::none, "systemd-resolved does not run");
  }
  const char* servers[] = {"resolvectl", "dns", interfaceName, "1.1.1.1", "8.8.8.8", nullptr};
  const char* domain[] = {"resolvectl", "domain", interfaceName, "~.", nullptr};
  const Status dns = runTool(tool, servers);
  return firstFailure({dns, runTool(tool, domain)});
}

}  // namespace vortane::linux_link
