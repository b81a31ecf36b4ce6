#pragma once

// A stop that wakes every wait at once: once fired it stays fired, and its system handle (an
// eventfd on Linux, a manual-reset event on Windows) can be waited on beside sockets, processes
// and other handles, so no thread has to look at a flag on a timer.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/threads/wait_handles.h"

namespace vortane {

class StopEvent {
 public:
  using Clock = std::chrono::steady_clock;

  StopEvent();
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  // From any thread, as often as anyone likes.
  void fire();
  bool fired() const { return fired_.load(); }
  // What to wait on: readable (Linux) or signalled (Windows) once fired.
  std::intptr_t handle() const { return handle_; }
  // Sleeps until fired or `deadline` (none: for as long as it takes); true when fired.
  bool waitUntil(WaitDeadline deadline) const;
  bool waitFor(std::chrono::milliseconds limit) const { return waitUntil(Clock::now() + limit); }

 private:
  std::atomic<bool> fired_{false};
  std::intptr_t handle_;
};

}  // namespace vortane
