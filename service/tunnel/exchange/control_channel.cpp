#include "service/tunnel/exchange/control_channel.h"

#include <algorithm>
#include <vector>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

int receiveSealedReply(net::SocketHandle socket, const std::uint8_t* key, const std::uint8_t* nonce,
                       std::uint8_t* plaintext, int capacity, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds quietGap, const StopEvent* cancelled) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::uint8_t record[kMaxControlReply];
  int received = 0;
  auto quietSince = Clock::now();
  while (received < kMaxControlReply) {
    const int nothing = received > 0 ? kReplyUnopened : -1;
    auto until = deadline;
    if (received > 0) until = std::min(until, quietSince + quietGap);
    bool readable = false;
    if (net::pollReadableUntil(&socket, &readable, 1, until, cancelled) <= 0) return nothing;
    const int count = net::receiveBytes(socket, record + received, kMaxControlReply - received);
    if (count <= 0) return nothing;
    received += count;
    quietSince = Clock::now();
    const int length = received - static_cast<int>(kGcmTagSize);
    // More bytes only make the plaintext longer: once it does not fit, it never will.
    if (length > capacity) return kReplyUnopened;
    if (length > 0 && gcmOpen(key, nonce, record, plaintext, static_cast<std::uint32_t>(length))) {
      return length;
    }
  }
  return kReplyUnopened;
}

Result<int> ControlChannel::exchange(const std::uint8_t* request, std::uint32_t length,
                                     std::uint8_t* reply, int capacity) {
  if (keys_.wiped()) {
    socket_.close();
    return failure(ServiceErrorCode::controlFailed, "the PIN's keys are gone");
  }
  std::vector<std::uint8_t> record(length + kGcmTagSize);
  if (!gcmSeal(keys_.controlKey(), keys_.controlNonce(), request, record.data(), length)) {
    socket_.close();
    return failure(ServiceErrorCode::controlFailed, "the request could not be sealed");
  }
  const int size = static_cast<int>(record.size());
  if (net::sendBytes(socket_.get(), record.data(), size) != size) {
    socket_.close();
    return failure(ServiceErrorCode::controlFailed, "the request could not be sent");
  }
  const int received =
      receiveSealedReply(socket_.get(), keys_.controlKey(), keys_.controlNonce(), reply, capacity,
                         kControlReplyTimeout, kReplyQuietGap, &cancelled_);
  if (received > 0) return received;
  socket_.close();
  if (received == kReplyUnopened) {
    unopened_ = true;
    return failure(ServiceErrorCode::controlFailed, "the reply did not open under our PIN");
  }
  return failure(ServiceErrorCode::controlFailed,
                 cancelled_.fired() ? "stopped" : "no reply from the peer");
}

}  // namespace vortane
