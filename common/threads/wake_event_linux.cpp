#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "common/threads/wake_event.h"

namespace vortane {

WakeEvent::WakeEvent() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void WakeEvent::signal() {
  const std::uint64_t one = 1;
  while (::write(static_cast<int>(handle_), &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

void WakeEvent::clear() {
  std::uint64_t count = 0;
  while (::read(static_cast<int>(handle_), &count, sizeof(count)) < 0 && errno == EINTR) {
  }
}

}  // namespace vortane
