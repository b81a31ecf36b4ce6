#pragma once

// The control channel as the protected exchange speaks it, on the client's side: the opening of
// protected_messages.h, then requests and replies as records under keys of this connection
// alone (protected_records.h). A peer that answers without knowing the PIN fails its
// confirmation in the first round trip.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/stop_event.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/crypto/random_source.h"
#include "service/tunnel/exchange/control_exchange.h"
#include "service/tunnel/exchange/protected_records.h"

namespace vortane {

class ProtectedChannel final : public ControlExchange {
 public:
  ProtectedChannel(net::Socket socket, const PinKeys& keys, RandomSource& random,
                   const StopEvent& cancelled);

  // The opening: hello, the peer's share and confirmation, ours (sent with the first request,
  // in one write: two small writes in a row would wait for the peer's delayed acknowledgement).
  // The peer's answer is awaited for `answerLimit`. controlFailed when it does not complete;
  // then nothing else is sent.
  Status open(std::chrono::milliseconds answerLimit);

  Result<int> exchange(const std::uint8_t* request, std::uint32_t length, std::uint8_t* reply,
                       int capacity) override;
  bool answeredUnderAnotherPin() const override { return wrongConfirm_; }
  net::SocketHandle socket() const override { return socket_.get(); }
  void close() override { socket_.close(); }

 private:
  Failure fail(const std::string& why);

  net::Socket socket_;
  const PinKeys& keys_;
  RandomSource& random_;
  const StopEvent& cancelled_;
  bool wrongConfirm_ = false;
  std::vector<std::uint8_t> confirm_;     // ours, until the first request takes it along
  std::unique_ptr<RecordSealer> sealer_;  // client to peer, once open
  std::unique_ptr<RecordOpener> opener_;  // peer to client, once open
};

}  // namespace vortane
