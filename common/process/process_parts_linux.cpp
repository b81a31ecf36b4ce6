#include <limits.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "common/process/process_parts.h"

namespace vortane::process {

std::string runningProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

int readStandardInputByte() {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count == 1) return byte;
    if (count < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool writeAll(std::intptr_t pipe, const std::string& text) {
  const int fd = static_cast<int>(pipe);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t count = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (count < 0 && errno == ENOTSOCK) count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace vortane::process
