#pragma once

// The control channel: every request and every reply is one record sealed under the PIN's
// control key and nonce. A reply has no length prefix; it is complete when its bytes open.

#include <chrono>
#include <cstdint>

#include "common/net/socket_os.h"

namespace vortane {

inline constexpr int kMaxControlReply = 2000;
inline constexpr std::chrono::milliseconds kControlReplyTimeout{30000};
// The pieces of one record follow each other within milliseconds; a reply that does not open
// and is followed by this much silence never will (a peer that knows another PIN).
inline constexpr std::chrono::milliseconds kReplyQuietGap{300};
// What receiveSealedReply returns when bytes came that never opened: the peer knows another PIN.
inline constexpr int kReplyUnopened = -2;

// Receives one sealed reply on `socket`: keeps reading, since the network may split it, until
// the bytes open under `key` and `nonce` (the plaintext goes to `plaintext`), 2000 bytes have
// come, the connection fails, `timeout` passes, or no more bytes come within `quietGap` after
// some that did not open. The plaintext's length; kReplyUnopened when bytes came but did not
// open; -1 when none came.
int receiveSealedReply(net::SocketHandle socket, const std::uint8_t* key, const std::uint8_t* nonce,
                       std::uint8_t* plaintext, int capacity, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds quietGap = kReplyQuietGap);

// Seals and sends `request`, then receives the reply into `reply`. `capacity` in: the reply
// buffer's size; out: the reply's length, -1, or kReplyUnopened when the peer answered under
// another PIN. The reply's length (above 0), or 0 when the exchange failed, which also closes
// the control channel.
int controlExchange(const std::uint8_t* request, std::uint32_t length, std::uint8_t* reply,
                    int* capacity);

// Closes the control channel if it is open.
void closeControl();

}  // namespace vortane
