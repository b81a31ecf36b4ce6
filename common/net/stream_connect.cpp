#include "common/net/stream_connect.h"

#include <algorithm>

#include "common/net/socket_system.h"

namespace vortane::net {
namespace {

constexpr std::chrono::milliseconds kSlice{100};

Failure refused(int error) {
  return failure(ServiceErrorCode::none, systemMessage(error));
}

}  // namespace

Result<Socket> connectStream(const SocketAddress& address, const std::function<bool()>& cancelled,
                             std::chrono::milliseconds limit) {
  Socket socket(openSocket(address.family(), SOCK_STREAM));
  if (!socket.valid() || !setNonBlocking(socket.get()) || !beginConnect(socket.get(), address)) {
    return refused(lastSocketError());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cancelled()) return failure(ServiceErrorCode::none, "stopped");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failure(ServiceErrorCode::none, "no answer in time");
    const int ready = waitWritable(socket.get(), static_cast<int>(std::min(left, kSlice).count()));
    if (ready < 0) return refused(lastSocketError());
    if (ready > 0) break;
  }
  if (const int error = pendingError(socket.get()); error != 0) return refused(error);
  if (!setBlocking(socket.get())) return refused(lastSocketError());
  return socket;
}

}  // namespace vortane::net
