#include "common/net/stream_connect.h"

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

}  // namespace vortane::net
