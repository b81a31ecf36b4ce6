#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "service/tunnel/adapter.h"

namespace vortane {

int loadWintun() {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

int unloadWintun() {
  return 0;
}

}  // namespace vortane
