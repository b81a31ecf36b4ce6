#include "tests/support/packets/tcp_packets.h"

namespace vortane::testing_tcp {

std::uint32_t be16(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 8 | bytes[at + 1];
}

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
  return be16(bytes, at) << 16 | be16(bytes, at + 2);
}

void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

std::uint32_t folded(const Bytes& bytes, std::size_t from, std::size_t to, std::uint64_t sum) {
  for (std::size_t i = from; i < to; i += 2) {
    sum += i + 1 < to ? be16(bytes, i) : std::uint32_t{bytes[i]} << 8;
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint32_t>(sum);
}

std::uint64_t pseudoSum(const Bytes& packet, std::size_t transport, std::uint8_t protocol) {
  const bool v4 = packet[0] >> 4 == 4;
  const std::uint64_t sum = v4 ? folded(packet, 12, 20) : folded(packet, 8, 40);
  return sum + protocol + (packet.size() - transport);
}

Bytes tcpPacket(const TcpShape& shape) {
  const std::size_t ip = shape.version == 4 ? 20 : 40;
  const std::size_t headers = ip + static_cast<std::size_t>(shape.tcpHeader);
  Bytes p(headers + static_cast<std::size_t>(shape.payload), 0);
  if (shape.version == 4) {
    p[0] = 0x45;
    put16(p, 2, static_cast<std::uint32_t>(p.size()));
    put16(p, 4, shape.id);
    p[6] = 0x40;  // don't fragment
    p[8] = 64;
    p[9] = 6;
    for (int i = 0; i < 8; ++i) p[12 + i] = static_cast<std::uint8_t>(10 + i);
    put16(p, 10, 0xffff - folded(p, 0, 20));
  } else {
    p[0] = 0x60;
    put16(p, 4, static_cast<std::uint32_t>(p.size() - 40));
    p[6] = 6;
    p[7] = 64;
    for (int i = 0; i < 32; ++i) p[8 + i] = static_cast<std::uint8_t>(0xfd + i);
  }
  put16(p, ip, shape.sourcePort);
  put16(p, ip + 2, 5201);
  put16(p, ip + 4, shape.sequence >> 16);
  put16(p, ip + 6, shape.sequence);
  put16(p, ip + 8, shape.acknowledgement >> 16);
  put16(p, ip + 10, shape.acknowledgement);
  p[ip + 12] = static_cast<std::uint8_t>(shape.tcpHeader / 4 << 4);
  p[ip + 13] = shape.flags;
  put16(p, ip + 14, 512);
  for (std::size_t i = ip + 20; i < headers; ++i) p[i] = 1;
  for (int i = 0; i < shape.payload; ++i) {
    p[headers + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + shape.fill);
  }
  const std::uint32_t pseudo = folded(Bytes{}, 0, 0, pseudoSum(p, ip, 6));
  put16(p, ip + 16, shape.partialChecksum ? pseudo : 0xffff - folded(p, ip, p.size(), pseudo));
  return p;
}

}  // namespace vortane::testing_tcp
