#include "tests/support/packets/ip_packets.h"

#include <algorithm>

namespace vortane::testing_ip {
namespace {

constexpr int kIcmp = 1;
constexpr int kIcmpV6 = 58;
constexpr std::size_t kV6Header = 40;

std::uint32_t sumWords(const std::uint8_t* data, std::size_t size, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
  if (size % 2 != 0) sum += std::uint32_t{data[size - 1]} << 8;
  return sum;
}

std::uint16_t finish(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

void store(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

Packet replyV4(Packet packet) {
  const std::size_t header = (packet[0] & 0x0F) * 4u;
  if (packet.size() < header + 8 || packet[9] != kIcmp || packet[header] != 8) return {};
  std::swap_ranges(packet.begin() + 12, packet.begin() + 16, packet.begin() + 16);
  packet[8] = 64;
  store(&packet[10], 0);
  store(&packet[10], finish(sumWords(packet.data(), header)));
  packet[header] = 0;
  store(&packet[header + 2], 0);
  store(&packet[header + 2], finish(sumWords(packet.data() + header, packet.size() - header)));
  return packet;
}

Packet replyV6(Packet packet) {
  if (packet.size() < kV6Header + 8 || packet[6] != kIcmpV6 || packet[kV6Header] != 128) {
    return {};
  }
  std::swap_ranges(packet.begin() + 8, packet.begin() + 24, packet.begin() + 24);
  packet[7] = 64;
  packet[kV6Header] = 129;
  store(&packet[kV6Header + 2], 0);
  const std::size_t length = packet.size() - kV6Header;
  // Pseudo-header: both addresses, the upper-layer length and the next header.
  std::uint32_t sum = sumWords(packet.data() + 8, 32);
  sum += static_cast<std::uint32_t>(length >> 16) + static_cast<std::uint32_t>(length & 0xFFFF);
  sum += kIcmpV6;
  store(&packet[kV6Header + 2], finish(sumWords(packet.data() + kV6Header, length, sum)));
  return packet;
}

}  // namespace

int version(const Packet& packet) {
  return packet.empty() ? 0 : packet[0] >> 4;
}

int protocol(const Packet& packet) {
  if (version(packet) == 4 && packet.size() >= 20) return packet[9];
  if (version(packet) == 6 && packet.size() >= kV6Header) return packet[6];
  return -1;
}

Packet echoReply(const Packet& request) {
  if (version(request) == 4 && request.size() >= 20) return replyV4(request);
  if (version(request) == 6) return replyV6(request);
  return {};
}

Packet echoRequestV4(const std::uint8_t* source, const std::uint8_t* destination,
                     std::uint16_t sequence) {
  Packet packet(20 + 8 + 32, 0);
  packet[0] = 0x45;
  store(&packet[2], static_cast<std::uint16_t>(packet.size()));
  packet[8] = 64;
  packet[9] = kIcmp;
  std::copy(source, source + 4, packet.begin() + 12);
  std::copy(destination, destination + 4, packet.begin() + 16);
  store(&packet[10], finish(sumWords(packet.data(), 20)));
  packet[20] = 8;
  store(&packet[24], 0x5654);  // identifier
  store(&packet[26], sequence);
  for (std::size_t i = 28; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i);
  store(&packet[22], finish(sumWords(packet.data() + 20, packet.size() - 20)));
  return packet;
}

bool isEchoReplyV4(const Packet& packet, std::uint16_t sequence) {
  return version(packet) == 4 && packet.size() >= 28 && packet[9] == kIcmp && packet[20] == 0 &&
         packet[26] == (sequence >> 8) && packet[27] == (sequence & 0xFF);
}

}  // namespace vortane::testing_ip
