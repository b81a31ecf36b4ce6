#pragma once

// TCP packets over IPv4 and IPv6 built byte by byte, and checksum arithmetic to check them
// with, for tests of code that cuts and joins segments.

#include <cstdint>
#include <vector>

namespace vortane::testing_tcp {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFin = 0x01;
inline constexpr std::uint8_t kSyn = 0x02;
inline constexpr std::uint8_t kPush = 0x08;
inline constexpr std::uint8_t kAck = 0x10;
inline constexpr std::uint8_t kCwr = 0x80;

struct TcpShape {
  int version = 4;
  int tcpHeader = 20;  // options fill what lies beyond 20 bytes
  int payload = 0;
  std::uint8_t flags = kAck;
  std::uint32_t sequence = 0xffffff00;  // wraps within a few segments
  std::uint16_t id = 0xfffe;            // IPv4 identification, wraps too
  std::uint16_t sourcePort = 40000;
  std::uint32_t acknowledgement = 0x01020304;
  std::uint8_t fill = 0;  // payload byte i is i * 7 + fill
  // The checksum field as the system leaves it for us to finish: the pseudo-header's sum.
  bool partialChecksum = false;
};

Bytes tcpPacket(const TcpShape& shape);

std::uint32_t be16(const Bytes& bytes, std::size_t at);
std::uint32_t be32(const Bytes& bytes, std::size_t at);
void put16(Bytes& bytes, std::size_t at, std::uint32_t value);

// Ones' complement sum of bytes [from, to) on top of `sum`, folded to 16 bits: 0xffff over
// data that carries a right checksum.
std::uint32_t folded(const Bytes& bytes, std::size_t from, std::size_t to, std::uint64_t sum = 0);
// The pseudo-header's sum of a packet whose transport header starts at `transport`.
std::uint64_t pseudoSum(const Bytes& packet, std::size_t transport, std::uint8_t protocol);

}  // namespace vortane::testing_tcp
