#include "common/threads/stop_event.h"

namespace vortane {

bool StopEvent::waitUntil(WaitDeadline deadline) const {
  while (!fired()) {
    if (waitForAny(&handle_, 1, deadline) != 0) return fired();
  }
  return true;
}

}  // namespace vortane
