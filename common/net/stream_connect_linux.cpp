#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/net/stream_connect.h"

namespace vortane::net {
namespace {

constexpr int kSliceMs = 100;

Failure refused(int error) {
  return failure(ServiceErrorCode::none, systemMessage(error));
}

bool setBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

Result<Socket> connectStream(const SocketAddress& address, const std::function<bool()>& cancelled,
                             std::chrono::milliseconds limit) {
  Socket socket(openSocket(address.family(), SOCK_STREAM));
  if (!socket.valid() || !setNonBlocking(socket.get())) return refused(errno);
  const int fd = static_cast<int>(socket.get());
  if (::connect(fd, address.get(), static_cast<socklen_t>(address.length)) != 0 &&
      errno != EINPROGRESS) {
    return refused(errno);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cancelled()) return failure(ServiceErrorCode::none, "stopped");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return refused(ETIMEDOUT);
    pollfd writable{fd, POLLOUT, 0};
    const int ready = ::poll(&writable, 1, static_cast<int>(std::min<long long>(left.count(), kSliceMs)));
    if (ready < 0 && errno != EINTR) return refused(errno);
    if (ready > 0) break;
  }
  int error = 0;
  socklen_t size = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return refused(errno);
  if (error != 0) return refused(error);
  if (!setBlocking(fd)) return refused(errno);
  return socket;
}

}  // namespace vortane::net
