#include <winsock2.h>
#include <windows.h>

#include <algorithm>

#include "common/net/stream_connect.h"

namespace vortane::net {
namespace {

constexpr int kSliceMs = 100;

Failure refused(int error) {
  return failure(ServiceErrorCode::none, systemMessage(error));
}

}  // namespace

Result<Socket> connectStream(const SocketAddress& address, const std::function<bool()>& cancelled,
                             std::chrono::milliseconds limit) {
  Socket socket(openSocket(address.family(), SOCK_STREAM));
  if (!socket.valid() || !setNonBlocking(socket.get())) return refused(WSAGetLastError());
  const auto native = static_cast<SOCKET>(socket.get());
  if (::connect(native, address.get(), address.length) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    return refused(WSAGetLastError());
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cancelled()) return failure(ServiceErrorCode::none, "stopped");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return refused(WSAETIMEDOUT);
    // A failed connect shows as an error on the socket, a finished one as room to write.
    WSAPOLLFD entry{native, POLLWRNORM, 0};
    const int ready =
        WSAPoll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), kSliceMs)));
    if (ready < 0) return refused(WSAGetLastError());
    if (ready > 0) break;
  }
  int error = 0;
  int size = sizeof(error);
  if (getsockopt(native, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
    return refused(WSAGetLastError());
  }
  if (error != 0) return refused(error);
  u_long off = 0;
  if (ioctlsocket(native, FIONBIO, &off) != 0) return refused(WSAGetLastError());
  return socket;
}

}  // namespace vortane::net
