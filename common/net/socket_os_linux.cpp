#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/net/socket_os.h"
#include "common/threads/stop_event.h"

namespace vortane::net {

void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(static_cast<int>(socket));
}

namespace {

// Set once the program knows its own traffic's mark and device; read by every open.
struct OwnTraffic {
  std::mutex lock;
  std::uint32_t mark = 0;
  std::string device;
};

OwnTraffic& ownTraffic() {
  static OwnTraffic traffic;
  return traffic;
}

void applyOwnTraffic(int fd) {
  OwnTraffic& own = ownTraffic();
  const std::lock_guard guard(own.lock);
  if (own.mark != 0) ::setsockopt(fd, SOL_SOCKET, SO_MARK, &own.mark, sizeof(own.mark));
  if (!own.device.empty()) {
    ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, own.device.c_str(),
                 static_cast<socklen_t>(own.device.size() + 1));
  }
}

}  // namespace

void markOwnTraffic(std::uint32_t mark, const std::string& device) {
  OwnTraffic& own = ownTraffic();
  const std::lock_guard guard(own.lock);
  own.mark = mark;
  own.device = device;
}

SocketHandle openSocket(int family, int type, int protocol) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return kNoSocket;
  if (family == AF_INET || family == AF_INET6) applyOwnTraffic(fd);
  return fd;
}

bool setNonBlocking(SocketHandle socket) {
  const int fd = static_cast<int>(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setBlocking(SocketHandle socket) {
  const int fd = static_cast<int>(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int lastSocketError() {
  return errno;
}

bool beginConnect(SocketHandle socket, const SocketAddress& address) {
  return ::connect(static_cast<int>(socket), address.get(),
                   static_cast<socklen_t>(address.length)) == 0 ||
         errno == EINPROGRESS;
}

int waitWritableUntil(SocketHandle socket, Deadline deadline, const StopEvent* stop) {
  pollfd entries[2] = {{static_cast<int>(socket), POLLOUT, 0},
                       {stop != nullptr ? static_cast<int>(stop->handle()) : -1, POLLIN, 0}};
  for (;;) {
    if (stop != nullptr && stop->fired()) return 0;
    const int ready = ::poll(entries, 2, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready;
    return entries[0].revents != 0 ? 1 : 0;
  }
}

int pendingError(SocketHandle socket) {
  int error = 0;
  socklen_t size = sizeof(error);
  if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return errno;
  }
  return error;
}

bool lastErrorWouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

int pollReadable(const SocketHandle* sockets, bool* readable, int count, int timeoutMs) {
  std::vector<pollfd> entries(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entries[i] = {static_cast<int>(sockets[i]), POLLIN, 0};
  const int ready = ::poll(entries.data(), static_cast<nfds_t>(count), timeoutMs);
  for (int i = 0; i < count; ++i) readable[i] = ready > 0 && entries[i].revents != 0;
  return ready;
}

int pollReadableUntil(const SocketHandle* sockets, bool* readable, int count, Deadline deadline,
                      const StopEvent* stop) {
  std::vector<pollfd> entries(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i) entries[i] = {static_cast<int>(sockets[i]), POLLIN, 0};
  // A negative descriptor is skipped by poll: without a stop, only the sockets count.
  entries[count] = {stop != nullptr ? static_cast<int>(stop->handle()) : -1, POLLIN, 0};
  for (;;) {
    for (int i = 0; i < count; ++i) readable[i] = false;
    if (stop != nullptr && stop->fired()) return 0;
    const int ready = ::poll(entries.data(), entries.size(), millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready;
    int found = 0;
    for (int i = 0; i < count; ++i) {
      readable[i] = entries[i].revents != 0;
      found += readable[i] ? 1 : 0;
    }
    return found;
  }
}

int sendBytes(SocketHandle socket, const void* data, int length) {
  return static_cast<int>(
      ::send(static_cast<int>(socket), data, static_cast<std::size_t>(length), MSG_NOSIGNAL));
}

int receiveBytes(SocketHandle socket, void* buffer, int capacity) {
  return static_cast<int>(
      ::recv(static_cast<int>(socket), buffer, static_cast<std::size_t>(capacity), 0));
}

int sendTo(SocketHandle socket, const void* data, int length, const SocketAddress& to) {
  return static_cast<int>(::sendto(static_cast<int>(socket), data, static_cast<std::size_t>(length),
                                   MSG_NOSIGNAL, to.get(), static_cast<socklen_t>(to.length)));
}

int receiveFrom(SocketHandle socket, void* buffer, int capacity, SocketAddress* from) {
  socklen_t length = sizeof(from->bytes);
  const ssize_t count = ::recvfrom(static_cast<int>(socket), buffer,
                                   static_cast<std::size_t>(capacity), 0, from->get(), &length);
  from->length = static_cast<int>(length);
  return static_cast<int>(count);
}

namespace {

// Batches go to the system in slices of this many messages, kept on the stack.
constexpr int kBatchSlice = 64;

void describe(const Datagram& datagram, iovec* vector, mmsghdr* message) {
  vector->iov_base = datagram.data;
  vector->iov_len = static_cast<std::size_t>(datagram.length);
  *message = {};
  message->msg_hdr.msg_iov = vector;
  message->msg_hdr.msg_iovlen = 1;
}

// Datagrams of one size in a row, the last perhaps shorter, can leave as one message that the
// system cuts for us (UDP segmentation offload): one pass through its stack for the lot.
constexpr int kMostSegments = 64;
constexpr int kMostSegmentedBytes = 60000;

// Where the run of datagrams that can leave together with `first` ends.
int runEnd(const Datagram* datagrams, int first, int count) {
  const int size = datagrams[first].length;
  int end = first + 1;
  int bytes = size;
  while (end < count && end - first < kMostSegments && datagrams[end].length <= size &&
         datagrams[end].length > 0 && bytes + datagrams[end].length <= kMostSegmentedBytes) {
    bytes += datagrams[end].length;
    if (datagrams[end++].length < size) break;  // only the last may be shorter
  }
  return end;
}

// The control block that asks for a message to be cut into datagrams of `size`.
struct SegmentControl {
  alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(std::uint16_t))];
};

void askForSegments(mmsghdr* message, SegmentControl* control, int size) {
  message->msg_hdr.msg_control = control->bytes;
  message->msg_hdr.msg_controllen = sizeof(control->bytes);
  cmsghdr* header = CMSG_FIRSTHDR(&message->msg_hdr);
  header->cmsg_level = SOL_UDP;
  header->cmsg_type = UDP_SEGMENT;
  header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  const auto segment = static_cast<std::uint16_t>(size);
  std::memcpy(CMSG_DATA(header), &segment, sizeof(segment));
}

// One slice: the count of leading datagrams that went out whole, or -1 when the first failed.
// `segmented`: runs of one size leave as single messages.
int sendSlice(int fd, const Datagram* datagrams, int count, bool segmented) {
  iovec vectors[kBatchSlice];
  mmsghdr messages[kBatchSlice];
  SegmentControl controls[kBatchSlice];
  int firsts[kBatchSlice + 1];
  int messageCount = 0;
  for (int i = 0; i < count; ++i) {
    vectors[i] = {datagrams[i].data, static_cast<std::size_t>(datagrams[i].length)};
  }
  for (int first = 0; first < count; ++messageCount) {
    const int end = segmented ? runEnd(datagrams, first, count) : first + 1;
    mmsghdr& message = messages[messageCount];
    message = {};
    message.msg_hdr.msg_iov = &vectors[first];
    message.msg_hdr.msg_iovlen = static_cast<std::size_t>(end - first);
    if (end - first > 1) askForSegments(&message, &controls[messageCount], datagrams[first].length);
    firsts[messageCount] = first;
    first = end;
  }
  firsts[messageCount] = count;
  const int sent = ::sendmmsg(fd, messages, static_cast<unsigned>(messageCount), MSG_NOSIGNAL);
  if (sent <= 0) {
    // A system or route that cannot cut datagrams: the same slice one message per datagram.
    const bool refused = errno == EIO || errno == EINVAL || errno == EOPNOTSUPP;
    return segmented && refused && messageCount < count ? sendSlice(fd, datagrams, count, false)
                                                        : -1;
  }
  return firsts[sent];
}
int receiveSlice(int fd, Datagram* datagrams, int count) {
  iovec vectors[kBatchSlice];
  mmsghdr messages[kBatchSlice];
  for (int i = 0; i < count; ++i) describe(datagrams[i], &vectors[i], &messages[i]);
  const int received =
      ::recvmmsg(fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (received <= 0) return -1;
  for (int i = 0; i < received; ++i) datagrams[i].length = static_cast<int>(messages[i].msg_len);
  return received;
}

// Runs `slice` over the batch in pieces until one falls short.
template <typename Slice>
int inSlices(int count, Slice&& slice) {
  int done = 0;
  while (done < count) {
    const int piece = count - done < kBatchSlice ? count - done : kBatchSlice;
    const int result = slice(done, piece);
    if (result < 0) return done == 0 ? -1 : done;
    done += result;
    if (result < piece) break;
  }
  return done;
}

bool sameAddress(const sockaddr* a, const sockaddr* b) {
  if (a == nullptr || b == nullptr || a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr,
                       &reinterpret_cast<const sockaddr_in*>(b)->sin_addr, 4) == 0;
  }
  return a->sa_family == AF_INET6 &&
         std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                     &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, 16) == 0;
}

}  // namespace

int sendBatch(SocketHandle socket, const Datagram* datagrams, int count,
              Segmentation segmentation) {
  const int fd = static_cast<int>(socket);
  const bool segmented = segmentation == Segmentation::allowed;
  return inSlices(count, [&](int first, int piece) {
    return sendSlice(fd, datagrams + first, piece, segmented);
  });
}

int receiveBatch(SocketHandle socket, Datagram* datagrams, int count) {
  const int fd = static_cast<int>(socket);
  return inSlices(count,
                  [&](int first, int piece) { return receiveSlice(fd, datagrams + first, piece); });
}

std::string keepOnCurrentRoute(SocketHandle socket, const SocketAddress& /*destination*/) {
  // The socket is connected: its local address belongs to the interface of the current route.
  const SocketAddress local = localAddress(socket);
  if (local.length == 0) return {};
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return {};
  std::string device;
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    if (!sameAddress(entry->ifa_addr, local.get())) continue;
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_BINDTODEVICE, entry->ifa_name,
                 static_cast<socklen_t>(std::strlen(entry->ifa_name) + 1));
    device = entry->ifa_name;
    break;
  }
  ::freeifaddrs(interfaces);
  return device;
}

}  // namespace vortane::net
