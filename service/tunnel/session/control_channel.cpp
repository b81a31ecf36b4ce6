#include "service/tunnel/session/control_channel.h"

#include <algorithm>
#include <vector>

#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/session/engine_state.h"

namespace vortane {

int receiveSealedReply(net::SocketHandle socket, const std::uint8_t* key, const std::uint8_t* nonce,
                       std::uint8_t* plaintext, int capacity, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds quietGap) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::uint8_t record[kMaxControlReply];
  int received = 0;
  while (received < kMaxControlReply) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (received > 0) left = std::min(left, quietGap);
    bool readable = false;
    const int nothing = received > 0 ? kReplyUnopened : -1;
    if (left.count() <= 0 ||
        net::pollReadable(&socket, &readable, 1, static_cast<int>(left.count())) <= 0) {
      return nothing;
    }
    const int count = net::receiveBytes(socket, record + received, kMaxControlReply - received);
    if (count <= 0) return nothing;
    received += count;
    const int length = received - static_cast<int>(kGcmTagSize);
    // More bytes only make the plaintext longer: once it does not fit, it never will.
    if (length > capacity) return kReplyUnopened;
    if (length > 0 && gcmOpen(key, nonce, record, plaintext, static_cast<std::uint32_t>(length))) {
      return length;
    }
  }
  return kReplyUnopened;
}

int controlExchange(const std::uint8_t* request, std::uint32_t length, std::uint8_t* reply,
                    int* capacity) {
  EngineState& state = engine();
  const PinDigest& digest = state.start.pinDigest;
  std::vector<std::uint8_t> record(length + kGcmTagSize);
  gcmSeal(controlKey(digest), controlNonce(digest), request, record.data(), length);
  const int size = static_cast<int>(record.size());
  const int received =
      net::sendBytes(state.controlSocket.get(), record.data(), size) == size
          ? receiveSealedReply(state.controlSocket.get(), controlKey(digest), controlNonce(digest),
                               reply, *capacity, kControlReplyTimeout)
          : -1;
  if (received <= 0) {
    closeControl();
    *capacity = received == kReplyUnopened ? kReplyUnopened : -1;
    return 0;
  }
  *capacity = received;
  return received;
}

void closeControl() {
  engine().controlSocket.close();
}

}  // namespace vortane
