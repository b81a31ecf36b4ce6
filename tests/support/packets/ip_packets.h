#pragma once

// Small IP packet helpers for tests that act as the far side of an adapter.

#include <cstdint>
#include <vector>

namespace vortane::testing_ip {

using Packet = std::vector<std::uint8_t>;

int version(const Packet& packet);
// The protocol (IPv4) or next header (IPv6) of a packet without extension headers.
int protocol(const Packet& packet);

// The echo reply to an ICMP or ICMPv6 echo request, or an empty packet when it is none.
Packet echoReply(const Packet& request);

// An IPv4 ICMP echo request from `source` to `destination` with the given sequence number.
Packet echoRequestV4(const std::uint8_t* source, const std::uint8_t* destination,
                     std::uint16_t sequence);

// True when `packet` is the IPv4 echo reply to echoRequestV4(.., .., sequence).
bool isEchoReplyV4(const Packet& packet, std::uint16_t sequence);

}  // namespace vortane::testing_ip
