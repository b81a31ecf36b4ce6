#pragma once

// Acknowledgements on their way from the receiver, who hears them, to the sender, who owns the
// frames they free: the receiver posts a batch at a time and never waits for the sender; the
// sender takes them all at once. The lock covers only moving entries, never a system call. The
// sender is woken by the next post when it asked (it waits for room in its window), and by any
// post once many wait (a long download sends nothing that would wake it otherwise).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/threads/wake_event.h"

namespace vortane {

struct HeardAck {
  std::uint64_t sequence;
  std::uint64_t cumulative;
  std::uint64_t atMs;  // when it arrived, for the round-trip estimate
};

class AckMailbox {
 public:
  static constexpr std::size_t kWakeAt = 1024;

  // The receiver's: every entry of `acks` (which it then empties).
  void post(std::vector<HeardAck>& acks) {
    if (acks.empty()) return;
    std::size_t waiting = 0;
    {
      const std::lock_guard guard(lock_);
      posted_.insert(posted_.end(), acks.begin(), acks.end());
      waiting = posted_.size();
    }
    acks.clear();
    if (waiting_.exchange(false) || (waiting >= kWakeAt && !crowded_.exchange(true))) {
      wake_.signal();
    }
  }

  // The sender's: whatever was posted so far, into `into` (emptied first).
  void take(std::vector<HeardAck>& into) {
    into.clear();
    {
      const std::lock_guard guard(lock_);
      into.swap(posted_);
    }
    crowded_.store(false);
  }

  // The sender, about to wait on handle() beside its other handles: false when something was
  // posted already (it should not wait).
  bool wakeOnNextPost() {
    waiting_.store(true);
    bool empty = false;
    {
      const std::lock_guard guard(lock_);
      empty = posted_.empty();
    }
    if (!empty) waiting_.store(false);
    return empty;
  }
  // The sender, after a wait that handle() ended.
  void awake() {
    waiting_.store(false);
    wake_.clear();
  }
  std::intptr_t handle() const { return wake_.handle(); }

 private:
  std::mutex lock_;
  std::vector<HeardAck> posted_;  // guarded by lock_
  std::atomic<bool> waiting_{false};
  std::atomic<bool> crowded_{false};  // woken for the many already
  WakeEvent wake_;
};

}  // namespace vortane
