#include <poll.h>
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

bool StopEvent::waitUntil(std::optional<Clock::time_point> deadline) const {
  pollfd entry{static_cast<int>(handle_), POLLIN, 0};
  while (!fired()) {
    const int timeout = millisecondsUntil(deadline);
    if (timeout == 0) return fired();
    if (::poll(&entry, 1, timeout) < 0 && errno != EINTR) return fired();
  }
  return true;
}

}  // namespace vortane
