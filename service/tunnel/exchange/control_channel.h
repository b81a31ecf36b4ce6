#pragma once

// The control channel: every request and every reply is one record sealed under the PIN's
// control key and nonce. A reply has no length prefix; it is complete when its bytes open.

#include <chrono>
#include <cstdint>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/stop_event.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/exchange/control_exchange.h"

namespace vortane {

inline constexpr std::chrono::milliseconds kControlReplyTimeout{30000};
// The pieces of one record follow each other within milliseconds; a reply that does not open
// and is followed by this much silence never will (a peer that knows another PIN).
inline constexpr std::chrono::milliseconds kReplyQuietGap{300};
// What receiveSealedReply returns when bytes came that never opened: the peer knows another PIN.
inline constexpr int kReplyUnopened = -2;

// Receives one sealed reply on `socket`: keeps reading, since the network may split it, until
// the bytes open under `key` and `nonce` (the plaintext goes to `plaintext`), 2000 bytes have
// come, the connection fails, `timeout` passes, no more bytes come within `quietGap` after
// some that did not open, or `cancelled` fires. The plaintext's length; kReplyUnopened when
// bytes came but did not open; -1 when none came.
int receiveSealedReply(net::SocketHandle socket, const std::uint8_t* key, const std::uint8_t* nonce,
                       std::uint8_t* plaintext, int capacity, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds quietGap = kReplyQuietGap,
                       const StopEvent* cancelled = nullptr);

// The connection to a peer's control side for one set-up, as the older exchange speaks it;
// closed when it goes.
class ControlChannel final : public ControlExchange {
 public:
  ControlChannel(net::Socket socket, const PinKeys& keys, const StopEvent& cancelled)
      : socket_(std::move(socket)), keys_(keys), cancelled_(cancelled) {}

  // Seals and sends `request`, then receives the reply into `reply`: its length (above 0), or
  // controlFailed, which also closes the channel.
  Result<int> exchange(const std::uint8_t* request, std::uint32_t length, std::uint8_t* reply,
                       int capacity) override;
  bool answeredUnderAnotherPin() const override { return unopened_; }

  net::SocketHandle socket() const override { return socket_.get(); }
  void close() override { socket_.close(); }

 private:
  net::Socket socket_;
  const PinKeys& keys_;
  const StopEvent& cancelled_;
  bool unopened_ = false;
};

}  // namespace vortane
