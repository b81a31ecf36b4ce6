#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log/service_log.h"
#include "common/net/unique_fd.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/adapter/link_config_linux.h"
#include "service/tunnel/adapter/offload_segments.h"
#include "service/tunnel/adapter/segment_merger.h"

namespace vortane {
namespace {

constexpr const char* kTunDevice = "/dev/net/tun";
// Room for the largest packet the system hands over with segmentation left to us.
constexpr std::size_t kOffloadReadSize = (64 << 10) + 1024;

Failure adapterFailure(const std::string& what) {
  return failure(ServiceErrorCode::adapterFailed, what + ": " + lastSystemMessage());
}

// A TUN device without packet information but with an offload header before every packet:
// the system may then hand over one large TCP packet for many and leave checksums to us,
// which saves it and us work per packet. Without the offloads the headers just stay empty.
Result<net::UniqueFd> openTun() {
  net::UniqueFd fd(::open(kTunDevice, O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return adapterFailure(std::string("opening ") + kTunDevice);
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
  std::strncpy(request.ifr_name, kAdapterName, IFNAMSIZ - 1);
  int headerSize = OffloadHeader::kSize;
  if (::ioctl(fd.get(), TUNSETIFF, &request) != 0) return adapterFailure("creating the device");
  if (::ioctl(fd.get(), TUNSETVNETHDRSZ, &headerSize) != 0) {
    return adapterFailure("setting the offload header");
  }
  if (::ioctl(fd.get(), TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6) != 0) {
    servicelog::write("the adapter takes no offloads: " + lastSystemMessage());
  }
  return fd;
}

void logRefusal(const Status& step) {
  if (!step.ok()) servicelog::write("the adapter's settings: " + step.message());
}

// The TUN device: its descriptor (the device goes with it, and its addresses, routes and DNS
// settings with the device), the reader's pending packet and the segments the writer holds
// back to join.
class TunAdapter final : public Adapter {
 public:
  explicit TunAdapter(net::UniqueFd fd) : fd_(std::move(fd)) {}

  int read(std::uint8_t* buffer, int capacity) override {
    if (pending_.next == pending_.count && !readDevice()) return readFailure_;
    return writeSegment(pending_.header, pending_.buffer.data() + OffloadHeader::kSize,
                        pending_.length, pending_.next++, buffer, capacity);
  }

  int write(const std::uint8_t* data, int length) override {
    // An empty header: a whole packet, its checksums in place.
    std::uint8_t header[OffloadHeader::kSize] = {};
    iovec parts[2] = {{header, sizeof(header)},
                      {const_cast<std::uint8_t*>(data), static_cast<std::size_t>(length)}};
    const ssize_t count = ::writev(fd_.get(), parts, 2);
    return count == length + OffloadHeader::kSize ? length : -1;
  }

  int queue(const std::uint8_t* data, int length) override {
    if (merger_.add(data, length)) return length;
    flush();
    if (merger_.add(data, length)) return length;
    return write(data, length);
  }

  void flush() override {
    if (merger_.empty()) return;
    int length = 0;
    const std::uint8_t* packet = merger_.take(&length);
    // A packet the system cannot take is lost, like one written alone.
    if (::write(fd_.get(), packet, static_cast<std::size_t>(length)) != length) return;
  }

  std::intptr_t readHandle() const override { return fd_.get(); }

 private:
  // The reader's last packet from the device and how many of its segments were taken.
  struct PendingRead {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kOffloadReadSize);
    OffloadHeader header;
    int length = 0;  // of the packet after its header
    int next = 0;
    int count = 0;
  };

  // Reads the next packet with its header: false when none was waiting or the read failed
  // (readFailure_ tells which).
  bool readDevice() {
    for (;;) {
      const ssize_t count = ::read(fd_.get(), pending_.buffer.data(), pending_.buffer.size());
      if (count < 0) {
        readFailure_ = kNoPacket;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        servicelog::write("the adapter cannot be read: " + lastSystemMessage());
        readFailure_ = kAdapterFailed;
        return false;
      }
      if (count < OffloadHeader::kSize) continue;
      pending_.header = readOffloadHeader(pending_.buffer.data());
      pending_.length = static_cast<int>(count) - OffloadHeader::kSize;
      pending_.next = 0;
      pending_.count = segmentCount(pending_.header, pending_.buffer.data() + OffloadHeader::kSize,
                                    pending_.length);
      if (pending_.count > 0) return true;  // one that cannot be cut is dropped
    }
  }

  net::UniqueFd fd_;
  PendingRead pending_;
  int readFailure_ = kNoPacket;
  SegmentMerger merger_;
};

class TunLibrary final : public AdapterLibrary {
 public:
  Result<std::unique_ptr<Adapter>> create(const AdapterAddresses& addresses) override {
    Result<net::UniqueFd> fd = openTun();
    if (!fd.ok()) return fd.failure();
    const int ifindex = static_cast<int>(::if_nametoindex(kAdapterName));
    // What the system refuses below does not stop the set-up.
    logRefusal(linux_link::bringUp(ifindex, kAdapterMtu));
    logRefusal(linux_link::addAddresses(ifindex, addresses));
    logRefusal(linux_link::addRoutes(ifindex, addresses));
    logRefusal(linux_link::setDnsServers(kAdapterName));
    return std::unique_ptr<Adapter>(new TunAdapter(std::move(fd.value())));
  }
};

}  // namespace

Result<std::unique_ptr<AdapterLibrary>> AdapterLibrary::bind() {
  // Nothing to load on Linux: the facility is there when its device can be opened.
  const net::UniqueFd probe(::open(kTunDevice, O_RDWR | O_CLOEXEC));
  if (!probe.valid()) return adapterFailure(std::string("opening ") + kTunDevice);
  return std::unique_ptr<AdapterLibrary>(new TunLibrary());
}

}  // namespace vortane
