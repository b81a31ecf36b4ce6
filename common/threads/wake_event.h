#pragma once

// A wake-up one thread gives another that may be asleep in a wait on several handles: signal()
// makes its handle ready until the waiter clears it. Several signals before a clear wake once.

#include <cstdint>

namespace vortane {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void signal();
  // The waiter, before it looks at what it was woken for.
  void clear();
  std::intptr_t handle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

}  // namespace vortane
