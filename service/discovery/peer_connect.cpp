#include "service/discovery/peer_connect.h"

#include <string>

#include "common/net/socket_system.h"
#include "common/net/stream_connect.h"

namespace vortane {

std::string tookSince(std::chrono::steady_clock::time_point since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - since)
                            .count()) +
         " ms";
}

Result<net::Socket> connectPeer(const net::SocketAddress& address, const StopEvent& stop,
                                std::chrono::milliseconds limit) {
  const auto began = std::chrono::steady_clock::now();
  Result<net::Socket> socket = net::connectStream(address, &stop, limit);
  if (!socket.ok()) {
    return failure(ServiceErrorCode::none, socket.failure().message + " after " + tookSince(began));
  }
  return socket;
}

}  // namespace vortane
