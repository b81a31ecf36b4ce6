#include <poll.h>

#include <cerrno>
#include <vector>

#include "common/threads/wait_handles.h"

namespace vortane {

int waitForAny(const std::intptr_t* handles, int count, WaitDeadline deadline) {
  std::vector<pollfd> entries(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entries[i] = {static_cast<int>(handles[i]), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(entries.data(), entries.size(), millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -2;
    if (ready == 0) return -1;
    for (int i = 0; i < count; ++i) {
      if (entries[i].revents != 0) return i;
    }
  }
}

}  // namespace vortane
