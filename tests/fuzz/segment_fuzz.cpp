// Packets from the peer joined for the system, and packets from the system cut for the peer:
// whatever the bytes, nothing is read or written outside its buffer and every packet that is
// joined comes back out.
//
// Input: a 10-byte offload header and one packet for the cutting side; the same bytes, read
// as packets each preceded by a 2-byte big-endian length, for the joining side.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/tunnel/adapter/offload_segments.h"
#include "service/tunnel/adapter/segment_merger.h"

namespace {

constexpr int kReaderCapacity = 1416;
constexpr int kMostSegments = 256;

void cutForThePeer(const std::uint8_t* data, int size) {
  if (size < vortane::OffloadHeader::kSize) return;
  const vortane::OffloadHeader header = vortane::readOffloadHeader(data);
  const std::uint8_t* packet = data + vortane::OffloadHeader::kSize;
  const int length = size - vortane::OffloadHeader::kSize;
  std::vector<std::uint8_t> out(kReaderCapacity);
  const int count = vortane::segmentCount(header, packet, length);
  for (int i = 0; i < count && i < kMostSegments; ++i) {
    if (vortane::writeSegment(header, packet, length, i, out.data(), kReaderCapacity) >
        kReaderCapacity) {
      __builtin_trap();
    }
  }
}

void joinForTheSystem(const std::uint8_t* data, int size) {
  vortane::SegmentMerger merger;
  int length = 0;
  for (int at = 0; at + 2 <= size;) {
    const int packet = std::min(data[at] << 8 | data[at + 1], size - at - 2);
    at += 2;
    if (!merger.add(data + at, packet)) {
      if (!merger.empty()) merger.take(&length);
      if (merger.add(data + at, packet) && merger.empty()) __builtin_trap();
    }
    at += packet;
  }
  if (!merger.empty()) merger.take(&length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int length = size > 200000 ? 200000 : static_cast<int>(size);
  cutForThePeer(data, length);
  joinForTheSystem(data, length);
  return 0;
}
