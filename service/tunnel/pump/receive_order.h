#pragma once

// Received data frames put back into the peer's sending order. A frame next in order is handed
// on where it lies, without a copy; frames ahead of a gap are copied to wait, sorted by sequence
// number; each frame in order is handed on exactly once. Used by the session thread alone.

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "service/tunnel/pump/data_frame.h"

namespace vortane {

struct ReceiveEntry {
  std::uint32_t payloadLength = 0;
  std::array<std::uint8_t, kMaxReceiveDatagram> datagram;  // opened in place
};

// An opened data frame where it was received: the datagram and its payload's length.
struct FrameView {
  const std::uint8_t* datagram;
  std::uint32_t payloadLength;
};

enum class Arrival { delivered, waiting, duplicate, overflow };

class ReceiveOrder {
 public:
  ReceiveOrder(std::uint64_t recvSeq, std::size_t window) : recvSeq_(recvSeq), window_(window) {}

  // The last sequence number handed on in order.
  std::uint64_t recvSeq() const { return recvSeq_; }
  std::size_t waiting() const { return waiting_.size(); }

  // Takes the opened data frame `sequence`; hands `deliver(FrameView)` every frame now in
  // order (the next one where it lies, those that waited from their copies). `overflow`: more
  // frames wait than the window allows, and the session must end.
  template <typename Deliver>
  Arrival accept(std::uint64_t sequence, FrameView frame, Deliver&& deliver);

  void clear() {
    waiting_.clear();
    spares_.clear();
  }

 private:
  // Enough for a burst of reordering without keeping a window's worth of memory.
  static constexpr std::size_t kMaxSpares = 64;

  std::unique_ptr<ReceiveEntry> copyOf(FrameView frame);

  std::uint64_t recvSeq_;
  std::size_t window_;
  std::map<std::uint64_t, std::unique_ptr<ReceiveEntry>> waiting_;
  std::vector<std::unique_ptr<ReceiveEntry>> spares_;
};

inline std::unique_ptr<ReceiveEntry> ReceiveOrder::copyOf(FrameView frame) {
  std::unique_ptr<ReceiveEntry> entry;
  if (spares_.empty()) {
    entry = std::make_unique<ReceiveEntry>();
  } else {
    entry = std::move(spares_.back());
    spares_.pop_back();
  }
  entry->payloadLength = frame.payloadLength;
  std::memcpy(entry->datagram.data(), frame.datagram, kFrameOverhead + frame.payloadLength);
  return entry;
}

template <typename Deliver>
Arrival ReceiveOrder::accept(std::uint64_t sequence, FrameView frame, Deliver&& deliver) {
  if (sequence <= recvSeq_) return Arrival::duplicate;
  bool delivered = false;
  if (sequence == recvSeq_ + 1) {
    // The common case needs no place among the waiting, and no copy: the next one never waits.
    deliver(frame);
    ++recvSeq_;
    delivered = true;
  } else if (waiting_.count(sequence) != 0) {
    return Arrival::duplicate;
  } else {
    waiting_.emplace(sequence, copyOf(frame));
  }
  for (auto first = waiting_.begin(); first != waiting_.end() && first->first == recvSeq_ + 1;
       first = waiting_.erase(first)) {
    deliver(FrameView{first->second->datagram.data(), first->second->payloadLength});
    ++recvSeq_;
    delivered = true;
    if (spares_.size() < kMaxSpares) spares_.push_back(std::move(first->second));
  }
  if (waiting_.size() > window_) return Arrival::overflow;
  return delivered ? Arrival::delivered : Arrival::waiting;
}

}  // namespace vortane
