#pragma once

// Packets the system hands over with segmentation and checksums left to us: a 10-byte offload
// header, then one packet that may stand for many TCP segments (its payload longer than the
// segment size) or carry a checksum still to be completed. Cut here into ordinary packets,
// each with its own lengths, numbers and checksums.

#include <cstdint>

namespace vortane {

struct OffloadHeader {
  static constexpr int kSize = 10;
  static constexpr std::uint8_t kNeedsChecksum = 1;
  static constexpr std::uint8_t kNoSegments = 0;
  static constexpr std::uint8_t kTcpV4 = 1;
  static constexpr std::uint8_t kTcpV6 = 4;
  static constexpr std::uint8_t kEcn = 0x80;

  std::uint8_t flags = 0;
  std::uint8_t segmentation = kNoSegments;
  std::uint16_t headerLength = 0;
  std::uint16_t segmentSize = 0;
  std::uint16_t checksumStart = 0;
  std::uint16_t checksumOffset = 0;
};

// The header as the system writes it (little-endian fields).
OffloadHeader readOffloadHeader(const std::uint8_t* bytes);

// How many packets the `length` bytes of `packet` (after its header) stand for: 1 when it is
// not segmented, 0 when it cannot be cut (it is to be dropped).
int segmentCount(const OffloadHeader& header, const std::uint8_t* packet, int length);

// Writes packet `index` (below segmentCount) into `out`, which has room for `capacity` bytes;
// its length, cut to `capacity` when longer.
int writeSegment(const OffloadHeader& header, const std::uint8_t* packet, int length, int index,
                 std::uint8_t* out, int capacity);

}  // namespace vortane
