#include "tools/testpeer/protected_opening.h"

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/net/stream_connect.h"
#include "service/tunnel/crypto/cpace.h"
#include "service/tunnel/exchange/protected_messages.h"

namespace vortane::testpeer {
namespace {

namespace px = protected_exchange;

constexpr auto kOpeningTimeout = std::chrono::milliseconds(3000);

net::Deadline openingDeadline() {
  return std::chrono::steady_clock::now() + kOpeningTimeout;
}

OpenedChannel failed(const std::string& why) {
  OpenedChannel channel;
  channel.failure = why;
  return channel;
}

}  // namespace

bool opensWithMagic(net::SocketHandle control) {
  const auto until = openingDeadline();
  std::array<std::uint8_t, px::kMagic.size()> first{};
  while (std::chrono::steady_clock::now() < until) {
    bool readable = false;
    if (net::pollReadable(&control, &readable, 1, 50) < 0) return false;
    if (!readable) continue;
    const ssize_t seen =
        ::recv(static_cast<int>(control), first.data(), first.size(), MSG_PEEK | MSG_DONTWAIT);
    if (seen <= 0) return false;  // closed or failed
    if (std::memcmp(first.data(), px::kMagic.data(), static_cast<std::size_t>(seen)) != 0) {
      return false;
    }
    if (seen == static_cast<ssize_t>(first.size())) return true;
    // Only the start of the magic so far: the rest follows within milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

OpenedChannel answerOpening(net::SocketHandle control, const PinKeys& keys) {
  std::array<std::uint8_t, px::kHelloSize> hello{};
  if (!net::receiveExactly(control, hello.data(), static_cast<int>(hello.size()), openingDeadline(),
                           nullptr)) {
    return failed("no whole hello");
  }
  const std::uint8_t* sid = hello.data() + px::kMagic.size();
  const std::uint8_t* clientMessage = sid + px::kSidSize;
  const auto clientShare = px::readShare(clientMessage);
  const cpace::Bytes prs(keys.digest(), keys.digestSize());
  const auto party = cpace::Party::begin(prs, px::channelId(), cpace::Bytes(sid, px::kSidSize));
  if (!clientShare || !party) return failed("the hello carries no share");
  const auto agreed = px::agree(*party, px::Side::peer, sid, clientShare->data(), party->share());
  if (!agreed || !agreed->ok()) return failed("the client's share is no point");
  const std::vector<std::uint8_t> answer = px::answer(party->share(), agreed->peerConfirm.data());
  if (net::sendBytes(control, answer.data(), static_cast<int>(answer.size())) !=
      static_cast<int>(answer.size())) {
    return failed("the answer could not be sent");
  }
  std::array<std::uint8_t, px::kConfirmSize> confirm{};
  if (!net::receiveExactly(control, confirm.data(), static_cast<int>(confirm.size()),
                           openingDeadline(), nullptr)) {
    return failed("no confirmation from the client (it does not know our PIN, or gave up)");
  }
  if (!cpace::sameConfirm(confirm.data(), agreed->clientConfirm.data())) {
    return failed("the client's confirmation does not hold");
  }
  OpenedChannel channel;
  channel.sealer = std::make_unique<RecordSealer>(agreed->peerKey.data());
  channel.opener = std::make_unique<RecordOpener>(agreed->clientKey.data());
  return channel;
}

}  // namespace vortane::testpeer
