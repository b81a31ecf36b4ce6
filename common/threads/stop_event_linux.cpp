#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/threads/stop_event.h"

namespace vortane {

StopEvent::StopEvent() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void StopEvent::fire() {
  if (fired_.exchange(true)) return;
  // Never read back: the descriptor stays readable for every later wait.
  const std::uint64_t one = 1;
  while (::write(static_cast<int>(handle_), &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

}  // namespace vortane
