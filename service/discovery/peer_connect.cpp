#include "service/discovery/peer_connect.h"

#include <string>
#include <thread>

#include "common/net/socket_system.h"
#include "common/net/stream_connect.h"

namespace vortane {
namespace {

constexpr auto kSlice = std::chrono::milliseconds(100);

// Sleeps `pause` unless `stopped()` says otherwise first; false when it did.
bool pauseUnless(std::chrono::milliseconds pause, const std::function<bool()>& stopped) {
  for (auto slept = std::chrono::milliseconds(0); slept < pause; slept += kSlice) {
    if (stopped()) return false;
    std::this_thread::sleep_for(kSlice);
  }
  return !stopped();
}

}  // namespace

std::string tookSince(std::chrono::steady_clock::time_point since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - since)
                            .count()) +
         " ms";
}

Result<net::Socket> connectPeer(const net::SocketAddress& address, bool localNetwork,
                                const PinKeys& keys, const std::function<bool()>& stopped,
                                std::chrono::milliseconds limit) {
  const auto began = std::chrono::steady_clock::now();
  Result<net::Socket> socket = net::connectStream(address, stopped, limit);
  if (!socket.ok()) {
    return failure(ServiceErrorCode::none,
                   socket.failure().message + " after " + tookSince(began));
  }
  if (localNetwork) return socket;
  if (keys.wiped() || net::sendBytes(socket.value().get(), keys.pinToken(), kPinTokenSize) !=
                          static_cast<int>(kPinTokenSize)) {
    return failure(ServiceErrorCode::none, "took no PIN token, after " + tookSince(began));
  }
  if (!pauseUnless(kPauseBeforeSession, stopped)) {
    return failure(ServiceErrorCode::none, "stopped");
  }
  return socket;
}

}  // namespace vortane
