#include "service/tunnel/exchange/protected_channel.h"

#include <array>
#include <chrono>
#include <vector>

#include "common/net/stream_connect.h"
#include "service/tunnel/crypto/cpace.h"
#include "service/tunnel/exchange/control_channel.h"
#include "service/tunnel/exchange/protected_messages.h"

namespace vortane {
namespace {

namespace px = protected_exchange;

net::Deadline replyDeadline(std::chrono::milliseconds limit = kControlReplyTimeout) {
  return std::chrono::steady_clock::now() + limit;
}

}  // namespace

ProtectedChannel::ProtectedChannel(net::Socket socket, const PinKeys& keys, RandomSource& random,
                                   const StopEvent& cancelled)
    : socket_(std::move(socket)), keys_(keys), random_(random), cancelled_(cancelled) {}

Failure ProtectedChannel::fail(const std::string& why) {
  socket_.close();
  return failure(ServiceErrorCode::controlFailed, cancelled_.fired() ? "stopped" : why);
}

Status ProtectedChannel::open(std::chrono::milliseconds answerLimit) {
  if (keys_.wiped()) return fail("the PIN's keys are gone");
  std::array<std::uint8_t, px::kSidSize> sid{};
  if (!random_.fill(sid.data(), sid.size())) return fail("the system's random source failed");
  const cpace::Bytes prs(keys_.digest(), keys_.digestSize());
  const std::optional<cpace::Party> party = cpace::Party::begin(prs, px::channelId(), sid);
  if (!party) return fail("the protected exchange could not begin");
  const std::vector<std::uint8_t> hello = px::hello(sid.data(), party->share());
  if (net::sendBytes(socket_.get(), hello.data(), static_cast<int>(hello.size())) !=
      static_cast<int>(hello.size())) {
    return fail("the hello could not be sent");
  }
  std::array<std::uint8_t, px::kAnswerSize> answer{};
  if (!net::receiveExactly(socket_.get(), answer.data(), static_cast<int>(answer.size()),
                           replyDeadline(answerLimit), &cancelled_)) {
    return fail("no answer from the peer");
  }
  const auto peerShare = px::readShare(answer.data());
  const auto keys =
      peerShare ? px::agree(*party, px::Side::client, sid.data(), party->share(), peerShare->data())
                : std::nullopt;
  // A share that is no point, or a confirmation that does not hold: whoever answered does not
  // know the PIN (or is no peer at all). One round trip, and nothing more is sent.
  if (!keys || !keys->ok() ||
      !cpace::sameConfirm(keys->peerConfirm.data(), answer.data() + px::kShareMessageSize)) {
    wrongConfirm_ = true;
    return fail("the peer's confirmation does not hold: it does not know our PIN");
  }
  confirm_.assign(keys->clientConfirm.begin(), keys->clientConfirm.end());
  sealer_ = std::make_unique<RecordSealer>(keys->clientKey.data());
  opener_ = std::make_unique<RecordOpener>(keys->peerKey.data());
  return {};
}

Result<int> ProtectedChannel::exchange(const std::uint8_t* request, std::uint32_t length,
                                       std::uint8_t* reply, int capacity) {
  if (!sealer_ || !opener_) return fail("the protected exchange is not open");
  const std::vector<std::uint8_t> record = sealer_->seal(request, length);
  if (record.empty()) return fail("the request could not be sealed");
  std::vector<std::uint8_t> out = std::move(confirm_);
  confirm_.clear();
  out.insert(out.end(), record.begin(), record.end());
  if (net::sendBytes(socket_.get(), out.data(), static_cast<int>(out.size())) !=
      static_cast<int>(out.size())) {
    return fail("the request could not be sent");
  }
  std::uint8_t header[kRecordLengthSize];
  if (!net::receiveExactly(socket_.get(), header, sizeof(header), replyDeadline(), &cancelled_)) {
    return fail("no reply from the peer");
  }
  const std::size_t sealed = recordLength(header);
  if (sealed < kGcmTagSize || sealed - kGcmTagSize > static_cast<std::size_t>(capacity)) {
    return fail("the peer's reply is too long");
  }
  std::vector<std::uint8_t> bytes(sealed);
  if (!net::receiveExactly(socket_.get(), bytes.data(), static_cast<int>(sealed), replyDeadline(),
                           &cancelled_)) {
    return fail("no reply from the peer");
  }
  const int opened = opener_->open(bytes.data(), sealed, reply);
  if (opened < 0) return fail("the peer's reply did not open");
  // An empty reply means nothing here, as with the older exchange.
  if (opened == 0) return fail("the peer's reply was empty");
  return opened;
}

}  // namespace vortane
