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

}  // namespace vortane
