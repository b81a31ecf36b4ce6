#pragma once

// What may leave this computer while the tunnel carries its traffic: the tunnel's own device,
// loopback, the peer's data and control endpoints, address configuration (DHCP, neighbour
// discovery) and, for a peer on the local network, the network's multicast DNS. Everything else
// is dropped, DNS to any server outside the tunnel included. Inbound, packets for the tunnel's
// own addresses are taken only from the tunnel (and loopback): another network cannot probe or
// inject into the tunnel's connections. Each system turns the plan into its own rules (nftables
// on Linux, the Windows Filtering Platform on Windows).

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

// An address range: the first `length` bits of `address`.
struct Prefix {
  int family = 0;
  std::array<std::uint8_t, 16> address{};  // network order; the first 4 bytes for IPv4
  int length = 0;
};

// A control group of version 2 as the kernel names it: the group's directory's inode number
// and its depth below the hierarchy's root. An id of 0 names none.
struct ConnectivityCheck {
  std::uint64_t cgroupId = 0;
  std::uint8_t cgroupLevel = 0;
};

struct LeakPlan {
  std::string tunnelInterface;   // "VORTANE"
  std::uint64_t tunnelLuid = 0;  // Windows: the adapter's interface LUID
  std::vector<Endpoint> peerEndpoints;
  std::vector<Endpoint> tunnelAddresses;  // this computer's own, in the tunnel (ports unused)
  bool localNetworkPeer = false;          // multicast DNS stays open
  // While the tunnel is being made again: the service's own traffic (marked on Linux, told by
  // its program on Windows), the system's name servers (the gateway's name is looked up anew)
  // and multicast DNS (the phone is looked for anew) may leave too; nothing else does.
  bool reconnecting = false;
  std::vector<Endpoint> nameServers;  // port 53, both transports
  std::string ownProgram;             // Windows: the service's executable (full path)
  // While reconnecting, the system's own check for a sign-in page may leave too (HTTP and
  // HTTPS from its service alone), so that it can tell the user what the network wants. Linux:
  // NetworkManager's control group (version 2), its id and level; none when there is no such
  // group.
  ConnectivityCheck connectivityCheck;
  // The DHCP servers this computer's adapters lease from (IPv4; where the system tells them):
  // a renewal goes to them, everything else to the broadcast address.
  std::vector<Endpoint> dhcpServers;
  // The user shares the local network: these ranges (the attached private networks, local
  // multicast and broadcast) are reached outside the tunnel, except for DNS. Empty otherwise.
  std::vector<Prefix> sharedNetworks;
};

// The mark that the service's own sockets carry (Linux), "VNTA".
inline constexpr std::uint32_t kOwnTrafficMark = 0x564e5441;

inline constexpr int kIpv4 = 4;
inline constexpr int kIpv6 = 6;
inline constexpr std::uint8_t kTcp = 6;
inline constexpr std::uint8_t kUdp = 17;
inline constexpr std::uint8_t kIcmpV6 = 58;

enum class AllowanceKind { dhcp, dhcp6, neighbourDiscovery, nameServer, multicastDns };

// Traffic the computer itself needs while the tunnel is up, whoever the peer is. Every renderer
// takes these from here, so each allowance is written once.
struct FixedAllowance {
  const char* purpose;
  int family;                    // kIpv4 or kIpv6
  std::uint8_t protocol;         // kUdp or kIcmpV6
  std::uint16_t localPort = 0;   // 0: any
  std::uint16_t remotePort = 0;  // 0: any
  bool hasRemoteAddress = false;
  std::array<std::uint8_t, 16> remoteAddress{};
  std::vector<std::uint8_t> icmpTypes;  // for kIcmpV6: the types allowed
  AllowanceKind kind = AllowanceKind::dhcp;
};

// Address configuration (DHCP from its client port to its server port, both families;
// neighbour discovery), multicast DNS for a peer on the local network or while reconnecting,
// and the name servers while reconnecting.
std::vector<FixedAllowance> fixedAllowances(const LeakPlan& plan);

// The plan in one line of words for the service's log, which the problem report shows: what
// passes besides the tunnel, with addresses and ports.
std::string planText(const LeakPlan& plan);

// The text of an address, "10.0.0.1" or "fd00::1".
std::string addressText(int family, const std::array<std::uint8_t, 16>& address);
inline std::string addressText(const Endpoint& endpoint) {
  return addressText(endpoint.family, endpoint.address);
}

}  // namespace vortane::firewall
