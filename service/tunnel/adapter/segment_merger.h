#pragma once

// The other way round from offload_segments.h: consecutive TCP segments of one connection,
// as they arrive from the peer, joined into one large packet with an offload header in front,
// so the system takes them in one write and handles them as one. Only segments that the
// system would itself have joined are taken; everything else goes on alone.

#include <cstdint>
#include <vector>

#include "service/tunnel/adapter/offload_segments.h"

namespace vortane {

class SegmentMerger {
 public:
  SegmentMerger();

  // Takes `packet` into the packet being built: false when it cannot join it (the caller
  // takes what was built and offers the packet again) or cannot be joined at all (an empty
  // merger refuses it too: it goes to the system as it is).
  bool add(const std::uint8_t* packet, int length);
  bool empty() const { return segments_ == 0; }

  // The built packet, its offload header first, valid until the next call; the merger is
  // empty again. A single segment comes back unchanged behind an empty header.
  const std::uint8_t* take(int* length);

 private:
  bool joins(const std::uint8_t* packet, int length, int transport, int headers) const;
  void start(const std::uint8_t* packet, int length, int transport, int headers);

  std::vector<std::uint8_t> buffer_;  // offload header, then the packet
  int length_ = 0;                    // of the packet
  int transport_ = 0;
  int headers_ = 0;
  int segmentSize_ = 0;
  int segments_ = 0;
  std::uint32_t nextSequence_ = 0;
  bool closed_ = false;  // the last segment was short or pushed: nothing may follow
};

}  // namespace vortane
