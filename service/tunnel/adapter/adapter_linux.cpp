#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/adapter/link_config_linux.h"
#include "service/tunnel/adapter/offload_segments.h"
#include "service/tunnel/adapter/segment_merger.h"

namespace vortane {
namespace {

constexpr const char* kTunDevice = "/dev/net/tun";
// Room for the largest packet the system hands over with segmentation left to us.
constexpr std::size_t kOffloadReadSize = (64 << 10) + 1024;

// The reader's last packet from the device and how many of its segments were taken.
struct PendingRead {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kOffloadReadSize);
  OffloadHeader header;
  int length = 0;  // of the packet after its header
  int next = 0;
  int count = 0;
};

// The adapter of this process: the TUN device's descriptor, closed with the adapter, the
// reader's pending packet and the segments the writer holds back to join.
struct Adapter {
  std::atomic<bool> bound{false};
  std::atomic<int> fd{-1};
  std::unique_ptr<PendingRead> pending;
  std::unique_ptr<SegmentMerger> merger;
};

Adapter& adapter() {
  static Adapter instance;
  return instance;
}

thread_local int lastError = 0;

// A TUN device without packet information but with an offload header before every packet:
// the system may then hand over one large TCP packet for many and leave checksums to us,
// which saves it and us work per packet. Without the offloads the headers just stay empty.
int openTun() {
  const int fd = ::open(kTunDevice, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
  std::strncpy(request.ifr_name, kAdapterName, IFNAMSIZ - 1);
  int headerSize = OffloadHeader::kSize;
  if (::ioctl(fd, TUNSETIFF, &request) != 0 || ::ioctl(fd, TUNSETVNETHDRSZ, &headerSize) != 0) {
    ::close(fd);
    return -1;
  }
  ::ioctl(fd, TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6);
  return fd;
}

// Reads the next packet with its header from the device: false when none was waiting or
// the read failed (lastError tells).
bool readDevice(PendingRead& pending) {
  for (;;) {
    const ssize_t count = ::read(adapter().fd, pending.buffer.data(), pending.buffer.size());
    if (count < 0) {
      lastError = errno == EAGAIN || errno == EWOULDBLOCK ? kRingEmpty : errno;
      return false;
    }
    if (count < OffloadHeader::kSize) continue;
    pending.header = readOffloadHeader(pending.buffer.data());
    pending.length = static_cast<int>(count) - OffloadHeader::kSize;
    pending.next = 0;
    pending.count =
        segmentCount(pending.header, pending.buffer.data() + OffloadHeader::kSize, pending.length);
    if (pending.count > 0) return true;  // one that cannot be cut is dropped
  }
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

std::uint64_t adapterLuid() {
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
  adapter().pending = std::make_unique<PendingRead>();
  adapter().merger = std::make_unique<SegmentMerger>();
  adapter().fd = fd;
  return 1;
}

int readPacket(std::uint8_t* buffer, int capacity) {
  if (!adapter().pending) {
    lastError = EBADF;
    return -1;
  }
  PendingRead& pending = *adapter().pending;
  if (pending.next == pending.count && !readDevice(pending)) return -1;
  return writeSegment(pending.header, pending.buffer.data() + OffloadHeader::kSize, pending.length,
                      pending.next++, buffer, capacity);
}

int lastAdapterError() {
  return lastError;
}

int writePacket(const std::uint8_t* data, int length) {
  // An empty header: a whole packet, its checksums in place.
  std::uint8_t header[OffloadHeader::kSize] = {};
  iovec parts[2] = {{header, sizeof(header)},
                    {const_cast<std::uint8_t*>(data), static_cast<std::size_t>(length)}};
  const ssize_t count = ::writev(adapter().fd, parts, 2);
  return count == length + OffloadHeader::kSize ? length : -1;
}

int queuePacket(const std::uint8_t* data, int length) {
  SegmentMerger* merger = adapter().merger.get();
  if (merger == nullptr) return writePacket(data, length);
  if (merger->add(data, length)) return length;
  flushPackets();
  if (merger->add(data, length)) return length;
  return writePacket(data, length);
}

void flushPackets() {
  SegmentMerger* merger = adapter().merger.get();
  if (merger == nullptr || merger->empty()) return;
  int length = 0;
  const std::uint8_t* packet = merger->take(&length);
  // A packet the system cannot take is lost, like one written alone.
  (void)::write(adapter().fd, packet, static_cast<std::size_t>(length));
}

int waitPacket(int milliseconds) {
  pollfd wait{adapter().fd, POLLIN, 0};
  return ::poll(&wait, 1, milliseconds) == 0 ? 0 : 1;
}

void closeAdapter() {
  const int fd = adapter().fd.exchange(-1);
  adapter().pending.reset();
  adapter().merger.reset();
  // A non-persistent TUN device goes away with its last descriptor, and its addresses,
  // routes and DNS settings with it.
  if (fd >= 0) ::close(fd);
}

}  // namespace vortane
