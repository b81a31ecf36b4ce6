#pragma once

// The time the reconnect loop keeps: the system's steady clock, or a test's own.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace vortane {

class ReconnectClock {
 public:
  using Time = std::chrono::steady_clock::time_point;
  virtual ~ReconnectClock() = default;
  virtual Time now() = 0;
  // Waits on `wake` (with `lock` held) until `until`, or a notification; without `until`, for a
  // notification alone. May return early: the caller looks again.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         std::optional<Time> until) = 0;
};

class SteadyClock final : public ReconnectClock {
 public:
  Time now() override { return std::chrono::steady_clock::now(); }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 std::optional<Time> until) override {
    if (until) {
      wake.wait_until(lock, *until);
    } else {
      wake.wait(lock);
    }
  }
};

}  // namespace vortane
