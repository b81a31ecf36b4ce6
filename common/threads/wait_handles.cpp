#include "common/threads/wait_handles.h"

#include <climits>

namespace vortane {

int millisecondsUntil(WaitDeadline deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(ms);
}

}  // namespace vortane
