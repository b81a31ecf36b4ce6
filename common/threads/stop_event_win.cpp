#include <windows.h>

#include "common/threads/stop_event.h"

namespace vortane {

StopEvent::StopEvent()
    : handle_(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

StopEvent::~StopEvent() {
  if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void StopEvent::fire() {
  if (fired_.exchange(true)) return;
  SetEvent(reinterpret_cast<HANDLE>(handle_));
}

bool StopEvent::waitUntil(std::optional<Clock::time_point> deadline) const {
  while (!fired()) {
    const int timeout = millisecondsUntil(deadline);
    if (timeout == 0) return fired();
    const DWORD wait = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), wait) == WAIT_FAILED) {
      return fired();
    }
  }
  return true;
}

}  // namespace vortane
