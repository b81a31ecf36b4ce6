#pragma once

// A plan with a peer on both families and both transports, and tunnel addresses of both.

#include <cstdint>

#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

inline Endpoint v4(std::uint8_t last, std::uint16_t port, Transport transport) {
  Endpoint endpoint;
  endpoint.family = kIpv4;
  endpoint.address = {10, 99, 0, last};
  endpoint.port = port;
  endpoint.transport = transport;
  return endpoint;
}

inline Endpoint v6(std::uint8_t last, std::uint16_t port) {
  Endpoint endpoint;
  endpoint.family = kIpv6;
  endpoint.address = {0xfd, 0x00, 0, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, last};
  endpoint.port = port;
  return endpoint;
}

inline constexpr std::uint64_t kLuid = 0x0123456789abcdefULL;

inline LeakPlan plan(bool localNetworkPeer) {
  LeakPlan p;
  p.tunnelInterface = "VORTANE";
  p.tunnelLuid = kLuid;
  p.peerEndpoints = {v4(2, 7000, Transport::udp), v4(2, 9527, Transport::tcp), v6(2, 7001)};
  p.tunnelAddresses = {v4(77, 0, Transport::udp), v6(77, 0)};
  p.localNetworkPeer = localNetworkPeer;
  return p;
}

// While reconnecting, with one name server.
inline LeakPlan reconnectingPlan() {
  LeakPlan p = plan(false);
  p.reconnecting = true;
  p.nameServers = {v4(53, 0, Transport::udp)};
  return p;
}

}  // namespace vortane::firewall
