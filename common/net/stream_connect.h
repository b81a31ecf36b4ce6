#pragma once

// A TCP connection that a stop can interrupt: the system's own connect may wait minutes for a
// peer that never answers, and nothing but its end would let the thread go.

#include <chrono>

#include "common/net/socket_os.h"
#include "common/result/result.h"

namespace vortane::net {

// As long as Windows itself waits for a peer that does not answer.
inline constexpr std::chrono::milliseconds kConnectLimit{21000};

// A blocking TCP socket connected to `address`, or the system's words (error code none: the
// caller says what the failure means). Gives up at once when `stop` (may be null) fires, or once
// `limit` passes.
Result<Socket> connectStream(const SocketAddress& address, const StopEvent* stop,
                             std::chrono::milliseconds limit = kConnectLimit);

// Reads exactly `length` bytes from a connected stream: false when the connection ends or fails,
// `deadline` passes or `stop` (may be null) fires first.
bool receiveExactly(SocketHandle socket, void* buffer, int length, Deadline deadline,
                    const StopEvent* stop);

}  // namespace vortane::net
