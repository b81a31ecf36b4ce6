// Large TCP packets from the system cut into ordinary ones: lengths, numbers, flags and
// checksums of every segment, packets that are refused, and checksums left to complete.

#include "service/tunnel/adapter/offload_segments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/packets/tcp_packets.h"

namespace vortane {
namespace {

using namespace testing_tcp;

// A TCP packet as the system hands it over for cutting.
Bytes tcpPacket(int version, int tcpHeader, int payload, std::uint8_t flags) {
  TcpShape shape;
  shape.version = version;
  shape.tcpHeader = tcpHeader;
  shape.payload = payload;
  shape.flags = flags;
  shape.partialChecksum = true;
  return testing_tcp::tcpPacket(shape);
}

OffloadHeader segmented(std::uint8_t type, std::uint16_t size, std::uint16_t l4) {
  OffloadHeader header;
  header.flags = OffloadHeader::kNeedsChecksum;
  header.segmentation = type;
  header.segmentSize = size;
  header.checksumStart = l4;
  header.checksumOffset = 16;
  return header;
}

TEST(OffloadSegments, CutsLargeTcpPacketsIntoCorrectSegments) {
  struct Case {
    const char* name;
    int version;
    int tcpHeader;
    int payload;
    std::uint16_t segmentSize;
    std::uint8_t flags;
    std::vector<int> sizes;
  } const cases[] = {
      {"v4 even", 4, 20, 3000, 1000, kAck | kPush | kFin | kCwr, {1000, 1000, 1000}},
      {"v4 short last, options", 4, 32, 2500, 1200, kAck | kPush, {1200, 1200, 100}},
      {"v6 with options", 6, 32, 2600, 1300, kAck | kPush | kCwr, {1300, 1300}},
      {"v6 one segment", 6, 20, 700, 1220, kAck | kFin, {700}},
      {"v4 no payload", 4, 20, 0, 1260, kAck | kFin, {0}},
  };
  for (const Case& c : cases) {
    const Bytes original = tcpPacket(c.version, c.tcpHeader, c.payload, c.flags);
    const std::size_t l4 = c.version == 4 ? 20 : 40;
    const std::size_t headers = l4 + static_cast<std::size_t>(c.tcpHeader);
    const OffloadHeader header =
        segmented(c.version == 4 ? OffloadHeader::kTcpV4 : OffloadHeader::kTcpV6, c.segmentSize,
                  static_cast<std::uint16_t>(l4));
    const int length = static_cast<int>(original.size());
    const int count = segmentCount(header, original.data(), length);
    ASSERT_EQ(count, static_cast<int>(c.sizes.size())) << c.name;
    std::size_t offset = 0;
    for (int i = 0; i < count; ++i) {
      Bytes out(1416);
      const int size = writeSegment(header, original.data(), length, i, out.data(), 1416);
      out.resize(static_cast<std::size_t>(size));
      const std::size_t bytes = static_cast<std::size_t>(c.sizes[static_cast<std::size_t>(i)]);
      ASSERT_EQ(out.size(), headers + bytes) << c.name << " segment " << i;
      if (c.version == 4) {
        EXPECT_EQ(be16(out, 2), out.size()) << c.name;
        EXPECT_EQ(be16(out, 4), (0xfffeu + static_cast<unsigned>(i)) & 0xffff) << c.name;
        EXPECT_EQ(folded(out, 0, 20), 0xffffu) << c.name << " IPv4 header checksum " << i;
      } else {
        EXPECT_EQ(be16(out, 4), out.size() - 40) << c.name;
      }
      EXPECT_EQ(be32(out, l4 + 4), static_cast<std::uint32_t>(0xffffff00u + offset)) << c.name;
      EXPECT_EQ(folded(out, l4, out.size(), pseudoSum(out, l4, 6)), 0xffffu)
          << c.name << " TCP checksum " << i;
      const std::uint8_t flags = out[l4 + 13];
      EXPECT_EQ((flags & kCwr) != 0, i == 0 && (c.flags & kCwr)) << c.name << " " << i;
      const bool last = i + 1 == count;
      EXPECT_EQ((flags & (kFin | kPush)), last ? (c.flags & (kFin | kPush)) : 0) << c.name;
      EXPECT_TRUE(flags & kAck) << c.name;
      EXPECT_TRUE(std::equal(out.begin() + static_cast<long>(headers), out.end(),
                             original.begin() + static_cast<long>(headers + offset)))
          << c.name << " payload of segment " << i;
      offset += bytes;
    }
    EXPECT_EQ(offset, static_cast<std::size_t>(c.payload)) << c.name;
  }
}

TEST(OffloadSegments, RefusesPacketsThatCannotBeCut) {
  const Bytes v4 = tcpPacket(4, 20, 2000, kAck);
  const Bytes v6 = tcpPacket(6, 20, 2000, kAck);
  Bytes badOffset = v4;
  badOffset[20 + 12] = 4 << 4;  // a TCP header shorter than its fixed part
  Bytes longOptions = tcpPacket(4, 20, 0, kAck);
  longOptions[20 + 12] = 15 << 4;  // options run past the packet's end
  struct Case {
    const char* name;
    const Bytes* packet;
    OffloadHeader header;
    int length;
  } const cases[] = {
      {"UDP segmentation", &v4, segmented(3, 1000, 20), 2040},
      {"v6 packet said to be v4", &v6, segmented(OffloadHeader::kTcpV4, 1000, 40), 2060},
      {"v4 packet said to be v6", &v4, segmented(OffloadHeader::kTcpV6, 1000, 20), 2040},
      {"transport inside the IP header", &v4, segmented(OffloadHeader::kTcpV4, 1000, 12), 2040},
      {"transport past the end", &v4, segmented(OffloadHeader::kTcpV4, 1000, 2039), 2040},
      {"short data offset", &badOffset, segmented(OffloadHeader::kTcpV4, 1000, 20), 2040},
      {"options past the end", &longOptions, segmented(OffloadHeader::kTcpV4, 1000, 20), 40},
      {"no segment size", &v4, segmented(OffloadHeader::kTcpV4, 0, 20), 2040},
      {"cut short", &v4, segmented(OffloadHeader::kTcpV4, 1000, 20), 30},
      {"empty", &v4, OffloadHeader{}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segmentCount(c.header, c.packet->data(), c.length), 0) << c.name;
  }
  // The same packets with a sound header are taken.
  EXPECT_EQ(segmentCount(segmented(OffloadHeader::kTcpV4 | OffloadHeader::kEcn, 1000, 20),
                         v4.data(), 2040),
            2);
  EXPECT_EQ(segmentCount(segmented(OffloadHeader::kTcpV6, 1000, 40), v6.data(), 2060), 2);
}

TEST(OffloadSegments, CompletesChecksumsOfWholePackets) {
  // A UDP datagram over IPv4 whose checksum the system left to us.
  Bytes udp(20 + 8 + 33, 0);
  udp[0] = 0x45;
  put16(udp, 2, static_cast<std::uint32_t>(udp.size()));
  udp[9] = 17;
  for (int i = 0; i < 8; ++i) udp[12 + i] = static_cast<std::uint8_t>(0x30 + i);
  put16(udp, 20, 5353);
  put16(udp, 22, 53);
  put16(udp, 24, static_cast<std::uint32_t>(udp.size() - 20));
  for (std::size_t i = 28; i < udp.size(); ++i) udp[i] = static_cast<std::uint8_t>(i * 13);
  put16(udp, 26, folded(Bytes{}, 0, 0, pseudoSum(udp, 20, 17)));
  OffloadHeader partial;
  partial.flags = OffloadHeader::kNeedsChecksum;
  partial.checksumStart = 20;
  partial.checksumOffset = 6;
  const int length = static_cast<int>(udp.size());

  struct Case {
    const char* name;
    OffloadHeader header;
    int capacity;
    bool checksumRight;
  } const cases[] = {
      {"checksum left to us", partial, 1416, true},
      {"checksum already there", OffloadHeader{}, 1416, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(segmentCount(c.header, udp.data(), length), 1) << c.name;
    Bytes out(static_cast<std::size_t>(c.capacity));
    out.resize(static_cast<std::size_t>(
        writeSegment(c.header, udp.data(), length, 0, out.data(), c.capacity)));
    ASSERT_EQ(out.size(), udp.size()) << c.name;
    EXPECT_EQ(folded(out, 20, out.size(), pseudoSum(out, 20, 17)) == 0xffff, c.checksumRight)
        << c.name;
    EXPECT_TRUE(std::equal(out.begin() + 28, out.end(), udp.begin() + 28)) << c.name;
  }
  // A reader with less room gets the packet cut, as without offloads.
  Bytes cut(40);
  EXPECT_EQ(writeSegment(partial, udp.data(), length, 0, cut.data(), 40), 40);
  EXPECT_EQ(cut[39], udp[39]);
}

TEST(OffloadSegments, HeaderFieldsAreLittleEndian) {
  const std::uint8_t bytes[OffloadHeader::kSize] = {1, 4, 0x36, 0, 0xec, 0x04, 40, 0, 16, 0};
  const OffloadHeader header = readOffloadHeader(bytes);
  EXPECT_EQ(header.flags, OffloadHeader::kNeedsChecksum);
  EXPECT_EQ(header.segmentation, OffloadHeader::kTcpV6);
  EXPECT_EQ(header.headerLength, 0x36);
  EXPECT_EQ(header.segmentSize, 1260);
  EXPECT_EQ(header.checksumStart, 40);
  EXPECT_EQ(header.checksumOffset, 16);
}

}  // namespace
}  // namespace vortane
