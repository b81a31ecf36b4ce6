#pragma once

// Between two reconnect attempts: the schedule's wait counts only time with a network, ends
// early when the network changes, and an attempt starts as soon as a lost network (or a sleep)
// is over. Told of the network from the watch's thread, waited on by the reconnect loop.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vortane {

class NetworkGate {
 public:
  void setUsable(bool usable);
  void setAsleep(bool asleep);
  // The network changed in a way that may let an attempt succeed now.
  void changed();
  bool open() const;

  // Waits `delay` of time with a network, or less (see above).
  void waitForAttempt(std::chrono::milliseconds delay);

 private:
  bool openLocked() const { return usable_ && !asleep_; }

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool usable_ = true;
  bool asleep_ = false;
  std::uint64_t changes_ = 0;
};

}  // namespace vortane
