#pragma once

// Frames sent and not yet acknowledged, oldest first, with the round-trip estimate that paces
// their resends and the time the next resend falls due. Not locked: the packet pump's sender
// thread alone uses it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "service/tunnel/pump/data_frame.h"

namespace vortane {

struct SendEntry {
  std::uint64_t sequence = 0;
  std::uint64_t firstSent = 0;  // uptime ms of the first send that went out whole; 0 before
  std::uint64_t lastSent = 0;
  std::uint32_t sendCount = 0;
  std::uint32_t frameLength = 0;
  std::array<std::uint8_t, kMaxSendFrame> frame;
};

enum class SendOutcome { whole, wouldBlock, failed };

class SendQueue {
 public:
  static constexpr std::uint32_t kMaxSends = 8;
  static constexpr std::uint64_t kInitialRttMs = 200;

  explicit SendQueue(std::size_t window) : window_(window) {}

  bool full() const { return entries_.size() >= window_; }
  std::size_t room() const { return full() ? 0 : window_ - entries_.size(); }
  std::size_t size() const { return entries_.size(); }
  std::uint64_t rttEstimate() const { return rttMs_; }
  // When a resend pass next has something to do (uptime ms); none while nothing waits. It may
  // come early (an acknowledgement took the frame meanwhile), never late, unless the round-trip
  // estimate fell since.
  std::optional<std::uint64_t> nextDue() const {
    if (entries_.empty()) return std::nullopt;
    return nextDue_;
  }

  // Records how the first send of `entry` went and appends it.
  void push(std::unique_ptr<SendEntry> entry, SendOutcome firstSend, std::uint64_t nowMs);

  // Removes everything up to `cumulative` and the single entry `sequence` beyond it; either
  // match of `sequence` updates the round-trip estimate. True when there is room afterwards.
  bool acknowledge(std::uint64_t sequence, std::uint64_t cumulative, std::uint64_t nowMs);

  // An acknowledged entry to fill again, or null: frames need no allocation of their own.
  std::unique_ptr<SendEntry> reuse();

  // One retransmit pass, when one is due: hands every due entry, oldest first, to `send`. A pass
  // ends early when the socket would block, and the next comes soon. False when an entry fell
  // due for a send beyond the eighth: the session must end.
  template <typename Send>
  bool resendDue(std::uint64_t nowMs, Send&& send);

  void clear() {
    entries_.clear();
    spares_.clear();
  }

 private:
  static constexpr std::size_t kMaxSpares = 256;

  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint64_t kBlockedRetryMs = 5;

  bool due(const SendEntry& entry, std::uint64_t nowMs) const;
  // When `entry` falls due next: at once when it never went out whole.
  std::uint64_t dueAt(const SendEntry& entry) const;
  void updateRtt(const SendEntry& entry, std::uint64_t nowMs);
  void retire(std::unique_ptr<SendEntry>& entry);

  // In sequence order: frames are numbered and queued by one thread.
  std::deque<std::unique_ptr<SendEntry>> entries_;
  std::vector<std::unique_ptr<SendEntry>> spares_;
  std::size_t window_;
  std::uint64_t rttMs_ = kInitialRttMs;
  std::uint64_t nextDue_ = kNever;
};

template <typename Send>
bool SendQueue::resendDue(std::uint64_t nowMs, Send&& send) {
  if (entries_.empty() || nowMs < nextDue_) return true;
  std::uint64_t next = kNever;
  bool blocked = false;
  for (const std::unique_ptr<SendEntry>& entry : entries_) {
    if (!blocked && due(*entry, nowMs)) {
      if (++entry->sendCount > kMaxSends) return false;
      const SendOutcome outcome = send(*entry);
      if (outcome == SendOutcome::whole) {
        if (entry->firstSent == 0) entry->firstSent = nowMs;
        entry->lastSent = nowMs;
      } else if (outcome == SendOutcome::wouldBlock) {
        blocked = true;
      }
    }
    next = std::min(next, dueAt(*entry));
  }
  nextDue_ = blocked ? nowMs + kBlockedRetryMs : next;
  return true;
}

}  // namespace vortane
