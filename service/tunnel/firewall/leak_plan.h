#pragma once

// What may leave this computer while the tunnel carries its traffic: the tunnel's own device,
// loopback, the peer's data and control endpoints, address configuration (DHCP, neighbour
// discovery) and, for a peer on the local network, the network's multicast DNS. Everything else
// is dropped, DNS to any server outside the tunnel included. Each system turns the plan into its
// own rules (nftables on Linux, the Windows Filtering Platform on Windows).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vortane::firewall {

enum class Transport : std::uint8_t { tcp = 6, udp = 17 };

struct Endpoint {
  int family = 0;  // AF_INET or AF_INET6 numbering: 4 or 6 here, to stay system-free
  std::array<std::uint8_t, 16> address{};  // network order; the first 4 bytes for IPv4
  std::uint16_t port = 0;                  // host order
  Transport transport = Transport::udp;
};

struct LeakPlan {
  std::string tunnelInterface;    // "VORTANE"
  std::uint64_t tunnelLuid = 0;   // Windows: the adapter's interface LUID
  std::vector<Endpoint> peerEndpoints;
  bool localNetworkPeer = false;  // multicast DNS stays open
};

inline constexpr int kIpv4 = 4;
inline constexpr int kIpv6 = 6;
inline constexpr std::uint16_t kMulticastDnsPort = 5353;

// The text of an address, "10.0.0.1" or "fd00::1".
std::string addressText(const Endpoint& endpoint);

}  // namespace vortane::firewall
