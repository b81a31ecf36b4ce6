// Datagrams a peer sends on the data path, run through the rules the packet pump applies to
// them: plain acknowledgements, frames that do not open, acknowledging frames and data frames
// put back in order. Whatever the bytes, nothing is read or written outside its buffer, frames
// are delivered in sequence exactly once, and the wait for a gap never exceeds the window.
//
// Input: datagrams, each preceded by a 2-byte big-endian length and a mode byte. An odd mode
// seals the datagram's bytes with the session's key first (as sequence, acknowledgement and
// payload), so the fuzzer reaches what lies behind the seal; an even mode takes them as they
// came.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "service/tunnel/pump/data_frame.h"
#include "service/tunnel/pump/receive_order.h"
#include "service/tunnel/pump/send_queue.h"

namespace {

constexpr std::array<std::uint8_t, 16> kKey = {7, 1, 7, 2, 7, 3, 7, 4, 7, 5, 7, 6, 7, 7, 7, 8};
constexpr std::uint8_t kNonce[12] = {9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7};
constexpr std::uint64_t kFirstReceived = 1000;
constexpr std::size_t kWindow = 64;

struct Session {
  vortane::ReceiveOrder order{kFirstReceived, kWindow};
  vortane::SendQueue sent{kWindow};
  std::uint64_t delivered = kFirstReceived;
};

// The peer's sealing of `bytes` read as sequence, acknowledgement and payload.
std::unique_ptr<vortane::ReceiveEntry> sealedByThePeer(const std::uint8_t* bytes, int length,
                                                       int* datagramLength) {
  auto entry = std::make_unique<vortane::ReceiveEntry>();
  std::uint8_t numbers[16] = {};
  std::memcpy(numbers, bytes, static_cast<std::size_t>(std::min(length, 16)));
  const int payload = std::min<int>(std::max(length - 16, 0), vortane::kMaxReceivePayload);
  std::uint8_t* frame = entry->datagram.data();
  if (payload > 0) std::memcpy(vortane::framePayload(frame), bytes + 16, payload);
  static vortane::GcmKey sealer(kKey.data(), vortane::GcmKey::Use::seal);
  *datagramLength = static_cast<int>(
      vortane::sealFrame(frame, kNonce, static_cast<std::uint32_t>(payload),
                         vortane::loadLe64(numbers), vortane::loadLe64(numbers + 8), sealer));
  return entry;
}

void onDatagram(Session& session, std::unique_ptr<vortane::ReceiveEntry> entry, int length) {
  std::uint8_t* datagram = entry->datagram.data();
  if (length < static_cast<int>(vortane::kFrameOverhead)) {
    if (length == static_cast<int>(vortane::kPlainAckSize)) {
      session.sent.acknowledge(vortane::loadLe64(datagram), vortane::loadLe64(datagram + 8), 1);
    }
    return;
  }
  static vortane::GcmKey opener(kKey.data(), vortane::GcmKey::Use::open);
  const int payload = vortane::openFrame(datagram, static_cast<std::uint32_t>(length), opener);
  if (payload < 0) return;
  if (payload > static_cast<int>(vortane::kMaxReceivePayload)) __builtin_trap();
  const std::uint64_t sequence = vortane::frameSequence(datagram);
  session.sent.acknowledge(sequence, vortane::frameAcknowledgement(datagram), 1);
  if (payload == 0) return;
  const vortane::FrameView frame{datagram, static_cast<std::uint32_t>(payload)};
  const vortane::Arrival arrival =
      session.order.accept(sequence, frame, [&](vortane::FrameView ready) {
        if (vortane::frameSequence(ready.datagram) != ++session.delivered) __builtin_trap();
      });
  // What waits is a copy: the datagram's memory is the receiver's to reuse at once.
  std::memset(datagram, 0xA5, static_cast<std::size_t>(length));
  if (session.order.waiting() > kWindow + 1) __builtin_trap();
  if (arrival == vortane::Arrival::overflow) session.order.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Session session;
  for (std::uint64_t n = 1; n <= 8; ++n) {
    auto sent = std::make_unique<vortane::SendEntry>();
    sent->sequence = n;
    session.sent.push(std::move(sent), vortane::SendOutcome::whole, 0);
  }
  for (std::size_t at = 0; at + 3 <= size;) {
    const bool seal = (data[at + 2] & 1) != 0;
    const int length = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(data[at] << 8 | data[at + 1]), size - at - 3));
    const std::uint8_t* bytes = data + at + 3;
    at += 3 + static_cast<std::size_t>(length);
    int datagramLength = std::min<int>(length, vortane::kMaxReceiveDatagram);
    std::unique_ptr<vortane::ReceiveEntry> entry;
    if (seal) {
      entry = sealedByThePeer(bytes, length, &datagramLength);
    } else {
      entry = std::make_unique<vortane::ReceiveEntry>();
      std::memcpy(entry->datagram.data(), bytes, static_cast<std::size_t>(datagramLength));
    }
    onDatagram(session, std::move(entry), datagramLength);
  }
  return 0;
}
