/*
 * Joins two deadlines, the end of a burst of changes and the next clock comparison. The caller
 * waits for untilDue and then collects events from due.
 */
#include "service/netwatch/watch_timing.h"

#include <algorithm>

namespace vortane::netwatch {

WatchTiming::WatchTiming() : nextCheck_(Clock::now() + SleepGap::kCheckEvery) {
  // This reading is the baseline, so the first check can already find a sleep.
  gap_.slept(clockThroughSleep(), clockAwakeOnly());
}

std::chrono::milliseconds WatchTiming::untilDue() const {
  const Clock::time_point wake = std::min(nextCheck_, debounce_.due().value_or(nextCheck_));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
  // An overdue deadline gives zero, not a negative wait.
  return std::max(left, std::chrono::milliseconds(0));
}

std::vector<WatchEvent> WatchTiming::due() {
  std::vector<WatchEvent> events;
  const Clock::time_point now = Clock::now();
  if (debounce_.take(now)) events.push_back(WatchEvent::changed);
  if (now >= nextCheck_) {
    // Counted from now, so a late check is not followed by a row of catch-up checks.
    nextCheck_ = now + SleepGap::kCheckEvery;
    if (gap_.slept(clockThroughSleep(), clockAwakeOnly())) events.push_back(WatchEvent::resumed);
  }
  return events;
}

}  // namespace vortane::netwatch
