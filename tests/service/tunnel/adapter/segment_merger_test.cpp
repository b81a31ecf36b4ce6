// Consecutive TCP segments joined into one packet for the system: which segments join, and
// that cutting the joined packet again gives back exactly the segments that went in.

#include "service/tunnel/adapter/segment_merger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "service/tunnel/adapter/offload_segments.h"
#include "tests/support/packets/tcp_packets.h"

namespace vortane {
namespace {

using namespace testing_tcp;

// `count` segments of one connection in sequence, `size` payload bytes each but the last.
std::vector<Bytes> run(int version, int count, int size, int last, std::uint8_t lastFlags) {
  std::vector<Bytes> packets;
  TcpShape shape;
  shape.version = version;
  shape.tcpHeader = 32;
  for (int i = 0; i < count; ++i) {
    shape.payload = i + 1 == count ? last : size;
    shape.flags = i + 1 == count ? lastFlags : kAck;
    shape.fill = static_cast<std::uint8_t>(i);
    packets.push_back(tcpPacket(shape));
    shape.sequence += static_cast<std::uint32_t>(shape.payload);
    ++shape.id;
  }
  return packets;
}

// What the system makes of a joined packet: its header, and the segments cut from it.
std::vector<Bytes> cut(const std::uint8_t* joined, int length) {
  const OffloadHeader header = readOffloadHeader(joined);
  const std::uint8_t* packet = joined + OffloadHeader::kSize;
  const int size = length - OffloadHeader::kSize;
  std::vector<Bytes> segments;
  for (int i = 0; i < segmentCount(header, packet, size); ++i) {
    Bytes out(2000);
    out.resize(static_cast<std::size_t>(writeSegment(header, packet, size, i, out.data(), 2000)));
    segments.push_back(out);
  }
  return segments;
}

TEST(SegmentMerger, JoinedSegmentsCutBackIntoTheSameSegments) {
  struct Case {
    const char* name;
    int version;
    int count;
    int size;
    int last;
    std::uint8_t lastFlags;
  } const cases[] = {
      {"v4 equal", 4, 5, 1228, 1228, kAck},
      {"v4 short last, pushed", 4, 4, 1228, 300, kAck | kPush},
      {"v6 equal, last pushed", 6, 3, 1208, 1208, kAck | kPush},
      {"v4 two", 4, 2, 1000, 1, kAck},
  };
  for (const Case& c : cases) {
    const std::vector<Bytes> packets = run(c.version, c.count, c.size, c.last, c.lastFlags);
    SegmentMerger merger;
    for (const Bytes& packet : packets) {
      ASSERT_TRUE(merger.add(packet.data(), static_cast<int>(packet.size()))) << c.name;
    }
    int length = 0;
    const std::uint8_t* joined = merger.take(&length);
    EXPECT_TRUE(merger.empty()) << c.name;
    const OffloadHeader header = readOffloadHeader(joined);
    EXPECT_EQ(header.segmentation, c.version == 4 ? OffloadHeader::kTcpV4 : OffloadHeader::kTcpV6);
    EXPECT_EQ(header.segmentSize, c.size) << c.name;
    EXPECT_EQ(header.flags, OffloadHeader::kNeedsChecksum) << c.name;
    EXPECT_EQ(header.checksumStart, c.version == 4 ? 20 : 40) << c.name;
    EXPECT_EQ(header.checksumOffset, 16) << c.name;
    const Bytes whole(joined + OffloadHeader::kSize, joined + length);
    EXPECT_TRUE(c.version != 4 || folded(whole, 0, 20) == 0xffffu) << c.name;
    EXPECT_EQ(c.version == 4 ? be16(whole, 2) : be16(whole, 4) + 40, whole.size()) << c.name;
    EXPECT_EQ(cut(joined, length), packets) << c.name;
  }
}

TEST(SegmentMerger, OnlySegmentsTheSystemWouldJoinAreTaken) {
  const std::vector<Bytes> base = run(4, 2, 1000, 1000, kAck);
  TcpShape next;  // the segment that follows base, unless a case changes it
  next.tcpHeader = 32;
  next.payload = 1000;
  next.sequence = 0xffffff00 + 2000;
  next.id = 0;  // two after 0xfffe
  next.fill = 9;
  auto changed = [&](auto change) {
    TcpShape shape = next;
    change(shape);
    return tcpPacket(shape);
  };
  Bytes broken = tcpPacket(next);
  broken.back() ^= 1;  // its checksum no longer holds
  Bytes otherTos = tcpPacket(next);
  otherTos[1] = 0x02;
  put16(otherTos, 10, 0);
  put16(otherTos, 10, 0xffff - folded(otherTos, 0, 20));
  struct Case {
    const char* name;
    Bytes packet;
    bool taken;
  } const cases[] = {
      {"the next segment", tcpPacket(next), true},
      {"a gap before it", changed([](TcpShape& s) { s.sequence += 1; }), false},
      {"another connection", changed([](TcpShape& s) { s.sourcePort = 40001; }), false},
      {"another acknowledgement", changed([](TcpShape& s) { s.acknowledgement += 1; }), false},
      {"other options", changed([](TcpShape& s) { s.tcpHeader = 24; }), false},
      {"longer than the first", changed([](TcpShape& s) { s.payload = 1001; }), false},
      {"ending the connection", changed([](TcpShape& s) { s.flags = kAck | kFin; }), false},
      {"IPv6 after IPv4", changed([](TcpShape& s) { s.version = 6; }), false},
      {"other class of service", otherTos, false},
      {"a broken checksum", broken, false},
  };
  for (const Case& c : cases) {
    SegmentMerger merger;
    for (const Bytes& packet : base)
      ASSERT_TRUE(merger.add(packet.data(), static_cast<int>(packet.size())));
    EXPECT_EQ(merger.add(c.packet.data(), static_cast<int>(c.packet.size())), c.taken) << c.name;
    int length = 0;
    merger.take(&length);
    EXPECT_EQ(length, OffloadHeader::kSize + 52 + 2000 + (c.taken ? 1000 : 0)) << c.name;
  }
}

TEST(SegmentMerger, NothingFollowsAShortOrPushedSegment) {
  for (const std::uint8_t lastFlags : {std::uint8_t{kAck}, std::uint8_t{kAck | kPush}}) {
    // A full segment that pushed, or a short one: the connection's burst ends there.
    const int last = lastFlags & kPush ? 1000 : 10;
    const std::vector<Bytes> packets = run(4, 3, 1000, last, lastFlags);
    TcpShape shape;
    shape.tcpHeader = 32;
    shape.payload = 1000;
    shape.sequence = 0xffffff00 + 2000 + static_cast<std::uint32_t>(last);
    const Bytes following = tcpPacket(shape);
    SegmentMerger merger;
    for (const Bytes& packet : packets)
      ASSERT_TRUE(merger.add(packet.data(), static_cast<int>(packet.size())));
    EXPECT_FALSE(merger.add(following.data(), static_cast<int>(following.size())))
        << static_cast<int>(lastFlags);
  }
}

TEST(SegmentMerger, WhatCannotBeJoinedIsRefusedAndASingleSegmentGoesOnUnchanged) {
  TcpShape shape;
  shape.payload = 100;
  const Bytes data = tcpPacket(shape);
  shape.payload = 0;
  const Bytes bareAck = tcpPacket(shape);
  shape.flags = kSyn;
  const Bytes syn = tcpPacket(shape);
  Bytes udp = tcpPacket(TcpShape{});
  udp[9] = 17;
  shape = TcpShape{};
  shape.version = 6;
  shape.payload = 65500;  // its own length field allows it, a joined packet's does not
  const Bytes huge = tcpPacket(shape);
  Bytes fragment = data;
  fragment[6] = 0x20;  // more fragments follow
  struct Case {
    const char* name;
    const Bytes* packet;
  } const refused[] = {
      {"acknowledgement without data", &bareAck},
      {"connection set-up", &syn},
      {"not TCP", &udp},
      {"a fragment", &fragment},
      {"longer than any joined packet", &huge},
  };
  for (const Case& c : refused) {
    SegmentMerger merger;
    EXPECT_FALSE(merger.add(c.packet->data(), static_cast<int>(c.packet->size()))) << c.name;
    EXPECT_TRUE(merger.empty()) << c.name;
  }
  SegmentMerger merger;
  ASSERT_TRUE(merger.add(data.data(), static_cast<int>(data.size())));
  int length = 0;
  const std::uint8_t* out = merger.take(&length);
  EXPECT_EQ(Bytes(out, out + OffloadHeader::kSize), Bytes(OffloadHeader::kSize, 0));
  EXPECT_EQ(Bytes(out + OffloadHeader::kSize, out + length), data);
}

}  // namespace
}  // namespace vortane
