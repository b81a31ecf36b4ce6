#include <windows.h>

#include "common/threads/wake_event.h"

namespace vortane {

WakeEvent::WakeEvent()
    : handle_(reinterpret_cast<std::intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

WakeEvent::~WakeEvent() {
  if (handle_ != 0) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void WakeEvent::signal() {
  SetEvent(reinterpret_cast<HANDLE>(handle_));
}

void WakeEvent::clear() {
  ResetEvent(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace vortane
