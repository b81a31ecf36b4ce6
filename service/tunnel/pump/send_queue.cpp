#include "service/tunnel/pump/send_queue.h"

#include <algorithm>

namespace vortane {

void SendQueue::push(std::unique_ptr<SendEntry> entry, SendOutcome firstSend, std::uint64_t nowMs) {
  entry->sendCount = 1;
  const std::uint64_t sent = firstSend == SendOutcome::whole ? nowMs : 0;
  entry->firstSent = sent;
  entry->lastSent = sent;
  nextDue_ = std::min(nextDue_, sent == 0 ? nowMs : dueAt(*entry));
  entries_.push_back(std::move(entry));
}

bool SendQueue::due(const SendEntry& entry, std::uint64_t nowMs) const {
  return entry.firstSent == 0 || nowMs - entry.lastSent > entry.sendCount * rttMs_;
}

std::uint64_t SendQueue::dueAt(const SendEntry& entry) const {
  if (entry.firstSent == 0) return 0;
  return entry.lastSent + entry.sendCount * rttMs_ + 1;
}

void SendQueue::updateRtt(const SendEntry& entry, std::uint64_t nowMs) {
  // A frame that never went out whole has no send time to measure from.
  if (entry.firstSent == 0) return;
  if (entry.sendCount <= 1) {
    rttMs_ = (nowMs - entry.firstSent + rttMs_) / 2 + 20;
    return;
  }
  // A resent frame's acknowledgement may answer any of its sends. Measured from the first, the
  // sample would hold the resend waits, which grow with the estimate: every loss would lengthen
  // the next waits until a lossy path stalled for seconds. From the last send it is a bound the
  // round trip cannot be under, so it may only raise the estimate.
  rttMs_ = std::max(rttMs_, (nowMs - entry.lastSent + rttMs_) / 2 + 20);
}

void SendQueue::retire(std::unique_ptr<SendEntry>& entry) {
  if (spares_.size() < kMaxSpares) spares_.push_back(std::move(entry));
}

std::unique_ptr<SendEntry> SendQueue::reuse() {
  if (spares_.empty()) return nullptr;
  std::unique_ptr<SendEntry> entry = std::move(spares_.back());
  spares_.pop_back();
  return entry;
}

bool SendQueue::acknowledge(std::uint64_t sequence, std::uint64_t cumulative, std::uint64_t nowMs) {
  while (!entries_.empty() && entries_.front()->sequence <= cumulative) {
    if (entries_.front()->sequence == sequence) updateRtt(*entries_.front(), nowMs);
    retire(entries_.front());
    entries_.pop_front();
  }
  if (sequence > cumulative) {
    const auto found =
        std::lower_bound(entries_.begin(), entries_.end(), sequence,
                         [](const std::unique_ptr<SendEntry>& entry, std::uint64_t wanted) {
                           return entry->sequence < wanted;
                         });
    if (found != entries_.end() && (*found)->sequence == sequence) {
      updateRtt(**found, nowMs);
      retire(*found);
      entries_.erase(found);
    }
  }
  return !full();
}

}  // namespace vortane
