#pragma once

// The control connection to a peer, made within a limit that a stop cuts short. Nothing is sent
// on it here: what a peer hears first (a gateway's PIN token) comes from the set-up, once the
// session has taken the peer, so that a connection it refuses never looks like a client to the
// peer.

#include <chrono>
#include <string>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/stop_event.h"

namespace vortane {

// The connected socket, or what happened, in words for the log with how long it took ("refused
// after 2 ms", "no answer within 1000 ms"). Gives up at once when `stop` fires.
Result<net::Socket> connectPeer(const net::SocketAddress& address, const StopEvent& stop,
                                std::chrono::milliseconds limit);

// How long since `since`, for the log: "240 ms".
std::string tookSince(std::chrono::steady_clock::time_point since);

}  // namespace vortane
