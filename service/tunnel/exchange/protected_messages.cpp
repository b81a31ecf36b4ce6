#include "service/tunnel/exchange/protected_messages.h"

#include <cstring>

#include "common/secret/secret_bytes.h"

namespace vortane::protected_exchange {

cpace::Bytes channelId() {
  return {reinterpret_cast<const std::uint8_t*>(kChannelId.data()), kChannelId.size()};
}

std::vector<std::uint8_t> shareMessage(const std::uint8_t* share) {
  return cpace::lvCat({cpace::Bytes(share, cpace::kPointSize), {}});
}

std::optional<std::array<std::uint8_t, cpace::kPointSize>> readShare(const std::uint8_t* message) {
  if (message[0] != cpace::kPointSize || message[1 + cpace::kPointSize] != 0) return std::nullopt;
  std::array<std::uint8_t, cpace::kPointSize> share{};
  std::memcpy(share.data(), message + 1, share.size());
  return share;
}

std::vector<std::uint8_t> hello(const std::uint8_t* sid, const std::uint8_t* share) {
  std::vector<std::uint8_t> bytes(kMagic.begin(), kMagic.end());
  bytes.insert(bytes.end(), sid, sid + kSidSize);
  const std::vector<std::uint8_t> message = shareMessage(share);
  bytes.insert(bytes.end(), message.begin(), message.end());
  return bytes;
}

std::vector<std::uint8_t> answer(const std::uint8_t* share, const std::uint8_t* confirm) {
  std::vector<std::uint8_t> bytes = shareMessage(share);
  bytes.insert(bytes.end(), confirm, confirm + kConfirmSize);
  return bytes;
}

std::optional<cpace::ExchangeKeys> agree(const cpace::Party& own, Side side,
                                         const std::uint8_t* sid, const std::uint8_t* clientShare,
                                         const std::uint8_t* peerShare) {
  const std::uint8_t* theirs = side == Side::client ? peerShare : clientShare;
  SecretBytes point(cpace::kPointSize);
  SecretBytes isk(cpace::kIskSize);
  if (point.capacity() < cpace::kPointSize || isk.capacity() < cpace::kIskSize ||
      !own.sharedPoint(cpace::Bytes(theirs, cpace::kPointSize), point.data())) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> messageA = shareMessage(clientShare);
  const std::vector<std::uint8_t> messageB = shareMessage(peerShare);
  std::vector<std::uint8_t> transcript = messageA;
  transcript.insert(transcript.end(), messageB.begin(), messageB.end());
  const cpace::Bytes session(sid, kSidSize);
  cpace::intermediateKey(session, point.data(), transcript, isk.data());
  return cpace::exchangeKeys(session, isk.data(), messageA, messageB);
}

}  // namespace vortane::protected_exchange
