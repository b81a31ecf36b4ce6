#include "service/tunnel/adapter/offload_segments.h"

#include <algorithm>
#include <cstring>

#include "service/tunnel/adapter/ones_sum.h"

namespace vortane {
namespace {

constexpr int kIpv4MinHeader = 20;
constexpr int kIpv6Header = 40;
constexpr int kTcpMinHeader = 20;
constexpr int kTcpSequence = 4;
constexpr int kTcpFlags = 13;
constexpr int kTcpChecksum = 16;
constexpr std::uint8_t kFin = 0x01;
constexpr std::uint8_t kPush = 0x08;
constexpr std::uint8_t kCwr = 0x80;
constexpr std::uint8_t kTcpProtocol = 6;

std::uint16_t loadBe16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}
void storeBe16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}
std::uint32_t loadBe32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}
void storeBe32(std::uint8_t* at, std::uint32_t value) {
  storeBe16(at, value >> 16);
  storeBe16(at + 2, value);
}
std::uint16_t loadLe16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// The checksum to store for a ones' complement sum.
std::uint16_t finish(std::uint64_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// Where the parts of a TCP packet are, once checked to be inside it.
struct TcpLayout {
  int version;
  int transport;  // offset of the TCP header
  int headers;    // offset of the payload
  int payload;    // payload bytes
};

bool layout(const OffloadHeader& header, const std::uint8_t* packet, int length, TcpLayout* out) {
  if (length < kIpv4MinHeader) return false;
  out->version = packet[0] >> 4;
  const std::uint8_t type = header.segmentation & static_cast<std::uint8_t>(~OffloadHeader::kEcn);
  if (!(out->version == 4 && type == OffloadHeader::kTcpV4) &&
      !(out->version == 6 && type == OffloadHeader::kTcpV6)) {
    return false;
  }
  out->transport = header.checksumStart;
  const int least = out->version == 4 ? (packet[0] & 0x0f) * 4 : kIpv6Header;
  if (out->transport < least || out->transport + kTcpMinHeader > length) return false;
  const int tcpHeader = (packet[out->transport + 12] >> 4) * 4;
  out->headers = out->transport + tcpHeader;
  if (tcpHeader < kTcpMinHeader || out->headers > length) return false;
  out->payload = length - out->headers;
  return header.segmentSize > 0;
}

// The TCP checksum of the finished segment in `out`, over its pseudo-header.
void sealTcp(const TcpLayout& at, std::uint8_t* out, int segmentLength) {
  const int tcpLength = segmentLength - at.transport;
  std::uint64_t sum = at.version == 4 ? sumWords(out + 12, 8) : sumWords(out + 8, 32);
  sum += kTcpProtocol + static_cast<std::uint32_t>(tcpLength);
  storeBe16(out + at.transport + kTcpChecksum, 0);
  storeBe16(out + at.transport + kTcpChecksum,
            finish(sumWords(out + at.transport, tcpLength, sum)));
}

// Lengths, numbers and flags of segment `index` of `count` with `bytes` of payload.
void fixHeaders(const TcpLayout& at, std::uint8_t* out, int index, int count, int offset,
                int bytes) {
  const int segmentLength = at.headers + bytes;
  if (at.version == 4) {
    storeBe16(out + 2, static_cast<std::uint32_t>(segmentLength));
    storeBe16(out + 4, loadBe16(out + 4) + static_cast<std::uint32_t>(index));
    storeBe16(out + 10, 0);
    storeBe16(out + 10, finish(sumWords(out, (out[0] & 0x0f) * 4)));
  } else {
    storeBe16(out + 4, static_cast<std::uint32_t>(segmentLength - kIpv6Header));
  }
  std::uint8_t* tcp = out + at.transport;
  storeBe32(tcp + kTcpSequence, loadBe32(tcp + kTcpSequence) + static_cast<std::uint32_t>(offset));
  // Congestion notice on the first segment only, end and push on the last only.
  if (index > 0) tcp[kTcpFlags] &= static_cast<std::uint8_t>(~kCwr);
  if (index + 1 < count) tcp[kTcpFlags] &= static_cast<std::uint8_t>(~(kFin | kPush));
}

// A packet that is not segmented, with a checksum left for us when the header says so.
int writeWhole(const OffloadHeader& header, const std::uint8_t* packet, int length,
               std::uint8_t* out, int capacity) {
  const int size = std::min(length, capacity);
  std::memcpy(out, packet, static_cast<std::size_t>(size));
  const int field = header.checksumStart + header.checksumOffset;
  if ((header.flags & OffloadHeader::kNeedsChecksum) && field + 2 <= length &&
      header.checksumStart < length) {
    // The field holds the pseudo-header's sum already; zero is sent as its other form.
    std::uint16_t checksum =
        finish(sumWords(packet + header.checksumStart, length - header.checksumStart));
    if (checksum == 0) checksum = 0xffff;
    if (field + 2 <= size) storeBe16(out + field, checksum);
  }
  return size;
}

}  // namespace

OffloadHeader readOffloadHeader(const std::uint8_t* bytes) {
  OffloadHeader header;
  header.flags = bytes[0];
  header.segmentation = bytes[1];
  header.headerLength = loadLe16(bytes + 2);
  header.segmentSize = loadLe16(bytes + 4);
  header.checksumStart = loadLe16(bytes + 6);
  header.checksumOffset = loadLe16(bytes + 8);
  return header;
}

int segmentCount(const OffloadHeader& header, const std::uint8_t* packet, int length) {
  if (header.segmentation == OffloadHeader::kNoSegments) return length > 0 ? 1 : 0;
  TcpLayout at{};
  if (!layout(header, packet, length, &at)) return 0;
  return std::max(1, (at.payload + header.segmentSize - 1) / header.segmentSize);
}

int writeSegment(const OffloadHeader& header, const std::uint8_t* packet, int length, int index,
                 std::uint8_t* out, int capacity) {
  TcpLayout at{};
  if (header.segmentation == OffloadHeader::kNoSegments || !layout(header, packet, length, &at)) {
    return writeWhole(header, packet, length, out, capacity);
  }
  const int count = std::max(1, (at.payload + header.segmentSize - 1) / header.segmentSize);
  const int offset = index * header.segmentSize;
  const int bytes = std::min<int>(header.segmentSize, at.payload - offset);
  const int segmentLength = at.headers + bytes;
  if (segmentLength > capacity) {
    // No room for the whole segment: it goes out cut, like any packet too long for the reader.
    std::memcpy(out, packet, static_cast<std::size_t>(std::min(at.headers, capacity)));
    if (capacity > at.headers) {
      std::memcpy(out + at.headers, packet + at.headers + offset,
                  static_cast<std::size_t>(capacity - at.headers));
    }
    return capacity;
  }
  std::memcpy(out, packet, static_cast<std::size_t>(at.headers));
  std::memcpy(out + at.headers, packet + at.headers + offset, static_cast<std::size_t>(bytes));
  fixHeaders(at, out, index, count, offset, bytes);
  sealTcp(at, out, segmentLength);
  return segmentLength;
}

}  // namespace vortane
