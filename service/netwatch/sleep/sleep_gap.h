#pragma once

// A backstop for a sleep that no signal told of: one clock that runs through a sleep and one
// that stops in it drift apart by the time asleep. A check every 15 s compares them.

#include <chrono>
#include <optional>

namespace vortane::netwatch {

class SleepGap {
 public:
  static constexpr std::chrono::seconds kCheckEvery{15};
  // Drift that counts as a sleep; the clocks' own disagreement stays far below it.
  static constexpr std::chrono::milliseconds kLeast{2000};

  // Readings of both clocks; true when the computer slept since the last reading.
  bool slept(std::chrono::milliseconds throughSleep, std::chrono::milliseconds awakeOnly);

 private:
  std::optional<std::chrono::milliseconds> lastDrift_;
};

// The two clocks of this system, read now.
std::chrono::milliseconds clockThroughSleep();
std::chrono::milliseconds clockAwakeOnly();

}  // namespace vortane::netwatch
