#include "service/tunnel/adapter/segment_merger.h"

#include <cstring>

#include "service/tunnel/adapter/ones_sum.h"

namespace vortane {
namespace {

constexpr int kMaxLength = 65535;
constexpr int kIpv4Header = 20;
constexpr int kIpv6Header = 40;
constexpr std::uint8_t kTcpProtocol = 6;
constexpr int kTcpChecksum = 16;
constexpr std::uint8_t kAck = 0x10;
constexpr std::uint8_t kPush = 0x08;

std::uint32_t loadBe16(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 8 | at[1];
}
std::uint32_t loadBe32(const std::uint8_t* at) {
  return loadBe16(at) << 16 | loadBe16(at + 2);
}
void storeBe16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
void storeLe16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t fold(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint32_t>(sum);
}

// The pseudo-header's sum for a TCP packet whose header starts at `transport`.
std::uint64_t pseudoSum(const std::uint8_t* packet, int length, int transport) {
  const std::uint64_t addresses =
      packet[0] >> 4 == 4 ? sumWords(packet + 12, 8) : sumWords(packet + 8, 32);
  return addresses + kTcpProtocol + static_cast<std::uint32_t>(length - transport);
}

// Where the TCP header and the payload of a plain TCP packet start: an IPv4 packet without
// options or fragments, or an IPv6 packet without extension headers. False for anything else.
bool tcpLayout(const std::uint8_t* packet, int length, int* transport, int* headers) {
  if (length < kIpv4Header) return false;
  if (packet[0] == 0x45) {
    const bool fragment = (loadBe16(packet + 6) & 0x3fff) != 0;
    if (packet[9] != kTcpProtocol || fragment || static_cast<int>(loadBe16(packet + 2)) != length) {
      return false;
    }
    *transport = kIpv4Header;
  } else if (packet[0] >> 4 == 6 && length >= kIpv6Header) {
    if (packet[6] != kTcpProtocol ||
        static_cast<int>(loadBe16(packet + 4)) + kIpv6Header != length) {
      return false;
    }
    *transport = kIpv6Header;
  } else {
    return false;
  }
  if (*transport + 20 > length) return false;
  *headers = *transport + (packet[*transport + 12] >> 4) * 4;
  return *headers >= *transport + 20 && *headers <= length;
}

}  // namespace

SegmentMerger::SegmentMerger() : buffer_(OffloadHeader::kSize + kMaxLength) {}

bool SegmentMerger::add(const std::uint8_t* packet, int length) {
  int transport = 0;
  int headers = 0;
  if (length > kMaxLength || !tcpLayout(packet, length, &transport, &headers) ||
      headers == length) {
    return false;
  }
  const std::uint8_t flags = packet[transport + 13];
  // Only plain data with an acknowledgement, perhaps pushed, is joined.
  if ((flags & ~kPush) != kAck) return false;
  // Its checksum must hold: the joined packet is handed on as one whose checksum is still to
  // be made, so a broken one would otherwise pass unnoticed.
  if (fold(sumWords(packet + transport, length - transport,
                    pseudoSum(packet, length, transport))) != 0xffff) {
    return false;
  }
  if (segments_ == 0) {
    start(packet, length, transport, headers);
  } else {
    if (!joins(packet, length, transport, headers)) return false;
    const int payload = length - headers;
    std::memcpy(buffer_.data() + OffloadHeader::kSize + length_, packet + headers,
                static_cast<std::size_t>(payload));
    length_ += payload;
    nextSequence_ += static_cast<std::uint32_t>(payload);
    ++segments_;
    closed_ = payload < segmentSize_;
  }
  if (flags & kPush) {
    buffer_[OffloadHeader::kSize + transport_ + 13] |= kPush;
    closed_ = true;
  }
  return true;
}

void SegmentMerger::start(const std::uint8_t* packet, int length, int transport, int headers) {
  std::memcpy(buffer_.data() + OffloadHeader::kSize, packet, static_cast<std::size_t>(length));
  length_ = length;
  transport_ = transport;
  headers_ = headers;
  segmentSize_ = length - headers;
  segments_ = 1;
  nextSequence_ = loadBe32(packet + transport + 4) + static_cast<std::uint32_t>(segmentSize_);
  closed_ = false;
}

bool SegmentMerger::joins(const std::uint8_t* packet, int length, int transport,
                          int headers) const {
  const std::uint8_t* first = buffer_.data() + OffloadHeader::kSize;
  const int payload = length - headers;
  if (closed_ || transport != transport_ || headers != headers_ || payload > segmentSize_ ||
      length_ + payload > kMaxLength || loadBe32(packet + transport + 4) != nextSequence_) {
    return false;
  }
  // The same addresses, version, class, time to live and protocol...
  const bool v4 = transport == kIpv4Header;
  if (v4 ? (first[1] != packet[1] || std::memcmp(first + 6, packet + 6, 4) != 0 ||
            std::memcmp(first + 12, packet + 12, 8) != 0)
         : (std::memcmp(first, packet, 4) != 0 || std::memcmp(first + 6, packet + 6, 34) != 0)) {
    return false;
  }
  // ...ports, acknowledgement, flags, window and options: all but sequence and checksum.
  const std::uint8_t* a = first + transport;
  const std::uint8_t* b = packet + transport;
  return std::memcmp(a, b, 4) == 0 && std::memcmp(a + 8, b + 8, 5) == 0 &&
         (a[13] & ~kPush) == (b[13] & ~kPush) && std::memcmp(a + 14, b + 14, 2) == 0 &&
         std::memcmp(a + 18, b + 18, static_cast<std::size_t>(headers - transport - 18)) == 0;
}

const std::uint8_t* SegmentMerger::take(int* length) {
  std::uint8_t* header = buffer_.data();
  std::uint8_t* packet = header + OffloadHeader::kSize;
  std::memset(header, 0, OffloadHeader::kSize);
  if (segments_ > 1) {
    const bool v4 = transport_ == kIpv4Header;
    header[0] = OffloadHeader::kNeedsChecksum;
    header[1] = v4 ? OffloadHeader::kTcpV4 : OffloadHeader::kTcpV6;
    storeLe16(header + 2, static_cast<std::uint32_t>(headers_));
    storeLe16(header + 4, static_cast<std::uint32_t>(segmentSize_));
    storeLe16(header + 6, static_cast<std::uint32_t>(transport_));
    storeLe16(header + 8, kTcpChecksum);
    if (v4) {
      storeBe16(packet + 2, static_cast<std::uint32_t>(length_));
      storeBe16(packet + 10, 0);
      storeBe16(packet + 10, ~fold(sumWords(packet, kIpv4Header)));
    } else {
      storeBe16(packet + 4, static_cast<std::uint32_t>(length_ - kIpv6Header));
    }
    // Left for the system to finish: the pseudo-header's sum only.
    storeBe16(packet + transport_ + kTcpChecksum, fold(pseudoSum(packet, length_, transport_)));
  }
  *length = OffloadHeader::kSize + length_;
  segments_ = 0;
  length_ = 0;
  return header;
}

}  // namespace vortane
