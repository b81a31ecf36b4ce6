#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "common/threads/thread_set.h"

namespace vortane {

// A timer that fires its callback once on a thread of its own, unless cancelled first.
// Cancelling never waits for a callback that is already running, so the callback may cancel
// (or re-arm) its own timer. Safe to use from any thread. Its threads are its own: join() and
// the destructor wait for every one of them (never call either from a callback).
class OneShotTimer {
 public:
  OneShotTimer() = default;
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer() { join(); }

  // Replaces any armed shot.
  void arm(std::chrono::milliseconds delay, std::function<void()> callback);
  // True when a shot was armed and is now forgotten.
  bool cancel();
  bool armed() const;
  // Cancels, then waits for every callback still running.
  void join();

 private:
  struct Shot {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
  };
  static bool cancelShot(Shot* shot);
  static void run(std::shared_ptr<Shot> shot, std::chrono::milliseconds delay,
                  std::function<void()> callback);

  mutable std::mutex mutex_;
  std::shared_ptr<Shot> shot_;
  ThreadSet threads_;  // one per shot armed
};

}  // namespace vortane
