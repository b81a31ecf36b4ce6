#pragma once

// Received data frames put back into the peer's sending order. Frames ahead of a gap wait,
// sorted by sequence number; each frame in order is handed on exactly once. Used by the
// session thread alone.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "service/tunnel/pump/data_frame.h"

namespace vortane {

struct ReceiveEntry {
  std::uint32_t payloadLength = 0;
  std::array<std::uint8_t, kMaxReceiveDatagram> datagram;  // opened in place
};

enum class Arrival { delivered, waiting, duplicate, overflow };

class ReceiveOrder {
 public:
  ReceiveOrder(std::uint64_t recvSeq, std::size_t window) : recvSeq_(recvSeq), window_(window) {}

  // The last sequence number handed on in order.
  std::uint64_t recvSeq() const { return recvSeq_; }
  std::size_t waiting() const { return waiting_.size(); }

  // Takes the opened data frame `sequence`; hands `deliver(entry)` every frame now in order.
  // A duplicate, or the frame next in order (handed on at once, without waiting), leaves its
  // entry in `entry` for reuse. `overflow`: more frames wait than the window allows, and the
  // session must end.
  template <typename Deliver>
  Arrival accept(std::uint64_t sequence, std::unique_ptr<ReceiveEntry>& entry, Deliver&& deliver);

  void clear() { waiting_.clear(); }

 private:
  std::uint64_t recvSeq_;
  std::size_t window_;
  std::map<std::uint64_t, std::unique_ptr<ReceiveEntry>> waiting_;
};

template <typename Deliver>
Arrival ReceiveOrder::accept(std::uint64_t sequence, std::unique_ptr<ReceiveEntry>& entry,
                             Deliver&& deliver) {
  if (sequence <= recvSeq_) return Arrival::duplicate;
  bool delivered = false;
  if (sequence == recvSeq_ + 1) {
    // The common case needs no place among the waiting: the next one never waits.
    deliver(*entry);
    ++recvSeq_;
    delivered = true;
  } else if (!waiting_.try_emplace(sequence, std::move(entry)).second) {
    // try_emplace leaves `entry` untouched when the number already waits.
    return Arrival::duplicate;
  }
  for (auto first = waiting_.begin(); first != waiting_.end() && first->first == recvSeq_ + 1;
       first = waiting_.erase(first)) {
    deliver(*first->second);
    ++recvSeq_;
    delivered = true;
  }
  if (waiting_.size() > window_) return Arrival::overflow;
  return delivered ? Arrival::delivered : Arrival::waiting;
}

}  // namespace vortane
