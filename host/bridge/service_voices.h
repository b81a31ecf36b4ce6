#pragma once

// Which processes may report states on the UI pipe besides a running copy of the service: the
// copies this bridge started or found. A service writes its last state just before it ends, and
// by the time the bridge accepts that connection the process (and what the system says of it)
// may be gone; its id still speaks for it for a short while after it was seen to end.

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace vortane::bridge {

class ServiceVoices {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ServiceVoices(Clock::duration afterEnd) : afterEnd_(afterEnd) {}

  void started(long processId);
  void ended(long processId, Clock::time_point when);
  // Whether a connection from `processId` comes from a service of ours.
  bool speaks(long processId, Clock::time_point now);

 private:
  struct Voice {
    long processId;
    std::optional<Clock::time_point> endedAt;
  };

  void forgetSilent(Clock::time_point now);

  const Clock::duration afterEnd_;
  std::mutex lock_;
  std::vector<Voice> voices_;  // guarded by lock_
};

}  // namespace vortane::bridge
