#include "common/threads/stop_event.h"

#include <climits>

namespace vortane {

int millisecondsUntil(std::optional<StopEvent::Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - StopEvent::Clock::now();
  if (left <= StopEvent::Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(ms);
}

}  // namespace vortane
