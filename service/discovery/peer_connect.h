#pragma once

// The control connection to a peer, as each kind expects it opened: a phone on the local network
// as it is; an internet gateway with the PIN token first, then a second's pause before the
// set-up speaks.

#include <chrono>
#include <functional>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "service/tunnel/crypto/pin_keys.h"

namespace vortane {

inline constexpr std::chrono::milliseconds kPauseBeforeSession{1000};

// The connected socket, or what happened, in words for the log with how long it took ("refused
// after 2 ms", "no answer within 1000 ms"). Gives up once `stopped()` says so.
Result<net::Socket> connectPeer(const net::SocketAddress& address, bool localNetwork,
                                const PinKeys& keys, const std::function<bool()>& stopped,
                                std::chrono::milliseconds limit);

// How long since `since`, for the log: "240 ms".
std::string tookSince(std::chrono::steady_clock::time_point since);

}  // namespace vortane
