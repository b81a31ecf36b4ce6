#pragma once

// The watch's clock work on either system: a burst of changes is judged once, and every 15 s
// the sleep backstop compares its two clocks.

#include <chrono>
#include <vector>

#include "service/netwatch/network/change_debounce.h"
#include "service/netwatch/network_watch.h"
#include "service/netwatch/sleep/sleep_gap.h"

namespace vortane::netwatch {

class WatchTiming {
 public:
  using Clock = std::chrono::steady_clock;

  WatchTiming();
  // How long the watch may wait for the system before something here is due.
  std::chrono::milliseconds untilDue() const;
  void changed() { debounce_.changed(Clock::now()); }
  // What is due now, in order: a judged burst, a sleep that nobody told of.
  std::vector<WatchEvent> due();

 private:
  ChangeDebounce debounce_;
  SleepGap gap_;
  Clock::time_point nextCheck_;
};

}  // namespace vortane::netwatch
