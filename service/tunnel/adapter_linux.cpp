#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "service/tunnel/adapter.h"
#include "service/tunnel/link_config_linux.h"

namespace vortane {
namespace {

constexpr const char* kTunDevice = "/dev/net/tun";

// The adapter of this process: the TUN device's descriptor, closed with the adapter.
struct Adapter {
  std::atomic<bool> bound{false};
  std::atomic<int> fd{-1};
};

Adapter& adapter() {
  static Adapter instance;
  return instance;
}

thread_local int lastError = 0;

// A TUN device without packet information, so reads and writes carry bare IP packets.
int openTun() {
  const int fd = ::open(kTunDevice, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, kAdapterName, IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int loadWintun() {
  if (adapter().bound) return 0;
  const int fd = ::open(kTunDevice, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ::close(fd);
  adapter().bound = true;
  return 0;
}

int unloadWintun() {
  adapter().bound = false;
  return 0;
}

int setupAdapter(const AdapterAddresses& addresses) {
  if (!adapter().bound) return -1;
  const int fd = openTun();
  if (fd < 0) return -1;
  const int ifindex = static_cast<int>(::if_nametoindex(kAdapterName));
  // What the system refuses below does not stop the set-up.
  linux_link::bringUp(ifindex, kAdapterMtu);
  linux_link::addAddresses(ifindex, addresses);
  linux_link::addRoutes(ifindex, addresses);
  linux_link::setDnsServers(kAdapterName);
  adapter().fd = fd;
  return 1;
}

int readPacket(std::uint8_t* buffer, int capacity) {
  const ssize_t count = ::read(adapter().fd, buffer, static_cast<std::size_t>(capacity));
  if (count >= 0) return static_cast<int>(count);
  lastError = errno == EAGAIN || errno == EWOULDBLOCK ? kRingEmpty : errno;
  return -1;
}

int lastAdapterError() {
  return lastError;
}

int writePacket(const std::uint8_t* data, int length) {
  const ssize_t count = ::write(adapter().fd, data, static_cast<std::size_t>(length));
  return count == length ? length : -1;
}

int waitPacket(int milliseconds) {
  pollfd wait{adapter().fd, POLLIN, 0};
  return ::poll(&wait, 1, milliseconds) == 0 ? 0 : 1;
}

void closeAdapter() {
  const int fd = adapter().fd.exchange(-1);
  // A non-persistent TUN device goes away with its last descriptor, and its addresses,
  // routes and DNS settings with it.
  if (fd >= 0) ::close(fd);
}

}  // namespace vortane
