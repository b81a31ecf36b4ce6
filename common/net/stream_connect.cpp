#include "common/net/stream_connect.h"

#include <cstdint>

#include "common/net/socket_system.h"
#include "common/threads/stop_event.h"

namespace vortane::net {
namespace {

Failure refused(int error) {
  return failure(ServiceErrorCode::none, systemMessage(error));
}

}  // namespace

Result<Socket> connectStream(const SocketAddress& address, const StopEvent* stop,
                             std::chrono::milliseconds limit) {
  Socket socket(openSocket(address.family(), SOCK_STREAM));
  if (!socket.valid() || !setNonBlocking(socket.get()) || !beginConnect(socket.get(), address)) {
    return refused(lastSocketError());
  }
  const int ready = waitWritableUntil(socket.get(), std::chrono::steady_clock::now() + limit, stop);
  if (ready < 0) return refused(lastSocketError());
  if (ready == 0) {
    return failure(ServiceErrorCode::none,
                   stop != nullptr && stop->fired() ? "stopped" : "no answer in time");
  }
  if (const int error = pendingError(socket.get()); error != 0) return refused(error);
  if (!setBlocking(socket.get())) return refused(lastSocketError());
  return socket;
}

bool receiveExactly(SocketHandle socket, void* buffer, int length, Deadline deadline,
                    const StopEvent* stop) {
  auto* into = static_cast<std::uint8_t*>(buffer);
  for (int got = 0; got < length;) {
    bool readable = false;
    if (pollReadableUntil(&socket, &readable, 1, deadline, stop) <= 0) return false;
    const int count = receiveBytes(socket, into + got, length - got);
    if (count <= 0) return false;
    got += count;
  }
  return true;
}

}  // namespace vortane::net
