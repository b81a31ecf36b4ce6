#include "service/tunnel/pump/packet_pump.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <vector>
#include "common/threads/wait_handles.h"

#include "common/log/service_log.h"
#include "common/net/datagram_reader.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/pump/engine_clock.h"
#include "service/tunnel/pump/nonce_source.h"

namespace vortane {
namespace {

// Datagrams moved per system call; one batch's acknowledgements also leave together.
constexpr int kBatch = 64;
constexpr std::int64_t kUnopenedLogSeconds = 10;

// Sends every datagram, as many per call as go out whole, and tells `outcome(index, whole)`
// for each: one that fails is skipped and the rest are still tried, as single sends would be.
template <typename Outcome>
void sendEach(const PumpConfig& config, const net::Datagram* datagrams, int count,
              Outcome&& outcome) {
  int next = 0;
  while (next < count) {
    const int sent =
        net::sendBatch(config.socket, datagrams + next, count - next, config.segmentation);
    if (sent < 0) {
      outcome(next++, false);
      continue;
    }
    for (const int end = next + sent; next < end; ++next) outcome(next, true);
  }
}

}  // namespace

struct PacketPump::ReceiveBatch {
  ReceiveBatch(const PumpConfig& config)
      : opener(config.key, GcmKey::Use::open),
        sealer(config.key, GcmKey::Use::seal),
        nonces(*config.random) {}

  // The datagrams as the reader hands them over, opened where they lie.
  std::array<net::Datagram, kBatch> datagrams;
  // The acknowledgements this batch owes, at most one per datagram.
  std::array<std::array<std::uint8_t, kFrameOverhead>, kBatch> replies;
  std::array<net::Datagram, kBatch> replyDatagrams;
  int replyCount = 0;
  // The acknowledgements heard in this batch, posted to the sender at its end.
  std::vector<HeardAck> heard;
  // This thread's ciphers, wiped as it ends: datagrams are opened, acknowledgements sealed.
  GcmKey opener;
  GcmKey sealer;
  NonceSource nonces;
};

struct PacketPump::SendBatch {
  explicit SendBatch(const PumpConfig& config)
      : sealer(config.key, GcmKey::Use::seal), nonces(*config.random) {}

  std::array<std::unique_ptr<SendEntry>, kBatch> entries;
  std::array<int, kBatch> lengths;
  std::array<net::Datagram, kBatch> datagrams;
  std::vector<HeardAck> acknowledged;  // taken from the mailbox, applied at once
  GcmKey sealer;
  NonceSource nonces;
};

PacketPump::PacketPump(Adapter& device, const PumpConfig& config, StopEvent& stop)
    : device_(device),
      config_(config),
      stop_(stop),
      sendQueue_(config.sendWindow),
      sendSeq_(config.sendSeq),
      order_(config.recvSeq, config.recvWindow),
      recvSeq_(config.recvSeq),
      decryptBudget_(config.decryptBudget),
      unopenedToldAt_(unixSeconds() - kUnopenedLogSeconds) {}

const char* pumpEndText(PumpEnd end) {
  switch (end) {
    case PumpEnd::stopRequested:
      return "stopped";
    case PumpEnd::silence:
      return "the peer fell silent";
    case PumpEnd::badFrames:
      return "too many frames did not open";
    case PumpEnd::reorderOverflow:
      return "a frame came too far ahead";
    case PumpEnd::resendLimit:
      return "a frame was never acknowledged";
    case PumpEnd::deviceFailed:
      return "the adapter could not be read";
    case PumpEnd::networkChanged:
      return "the network under the tunnel changed";
    case PumpEnd::networkGone:
      return "the network went away";
    case PumpEnd::asleep:
      return "the computer goes to sleep";
    case PumpEnd::wokeUp:
      return "the computer woke up";
    case PumpEnd::cryptoFailed:
      return "the system's random source or cipher failed: no frame may be sent without a fresh "
             "nonce";
  }
  return "?";
}

void PacketPump::end(PumpEnd cause) {
  if (!stopping()) {
    PumpEnd none = PumpEnd::stopRequested;
    end_.compare_exchange_strong(none, cause);
  }
  stop();
}

void PacketPump::runLoops() {
  std::thread sender(&PacketPump::sendLoop, this);
  receiveLoop();
  stop();
  sender.join();
}

void PacketPump::noteUnopened() {
  ++unopened_;
  if (unixSeconds() - unopenedToldAt_ >= kUnopenedLogSeconds) logUnopened("");
}

void PacketPump::logUnopened(const char* which) {
  servicelog::write(std::to_string(unopened_) + which +
                    " datagrams that did not open under the session key were dropped");
  unopened_ = 0;
  unopenedToldAt_ = unixSeconds();
}

void PacketPump::tearDown() {
  if (unopened_ != 0) logUnopened(" more");
  sendQueue_.clear();
  order_.clear();
  sayGoodbye();
}

void PacketPump::sayGoodbye() {
  // A peer that follows the same rules ends its session on these: none of them opens. Bytes
  // that are not fresh might, so without them there is no goodbye; the peer falls silent.
  std::uint8_t goodbye[kGoodbyeSize];
  if (!config_.random->fill(goodbye, sizeof(goodbye))) {
    servicelog::write("no goodbye to the peer: the system's random source failed");
    return;
  }
  for (int i = 0; i < kGoodbyeCount; ++i) net::sendBytes(config_.socket, goodbye, kGoodbyeSize);
}

void PacketPump::receiveLoop() {
  auto batch = std::make_unique<ReceiveBatch>(config_);
  if (!batch->opener.ready() || !batch->sealer.ready()) {
    end(PumpEnd::cryptoFailed);
    return;
  }
  batch->heard.reserve(kBatch);
  net::DatagramReader reader(config_.socket);
  using Clock = std::chrono::steady_clock;
  constexpr auto kSilence = std::chrono::seconds(kSilenceLimitSeconds);
  auto lastReceive = Clock::now();
  std::int64_t lastReceiveWall = unixSeconds();
  while (!stopping()) {
    for (net::Datagram& datagram : batch->datagrams) {
      datagram.length = static_cast<int>(kMaxReceiveDatagram);
    }
    // Wait only once the socket is empty: while datagrams keep coming, receiving is enough.
    const int count = reader.receive(batch->datagrams.data(), kBatch);
    if (count > 0) {
      lastReceive = Clock::now();
      lastReceiveWall = unixSeconds();
      if (!onBatch(*batch, count)) return;  // its cause is already recorded
      continue;
    }
    net::SocketHandle socket = config_.socket;
    bool readable = false;
    const int ready = net::pollReadableUntil(&socket, &readable, 1, lastReceive + kSilence, &stop_);
    if (stopping()) return;
    // The wall clock too: a computer that slept has not counted its sleep on the other.
    if (ready <= 0 && (Clock::now() - lastReceive >= kSilence ||
                       unixSeconds() - lastReceiveWall > kSilenceLimitSeconds)) {
      end(PumpEnd::silence);
      return;
    }
  }
}

bool PacketPump::onBatch(ReceiveBatch& batch, int count) {
  batch.replyCount = 0;
  bool alive = true;
  for (int i = 0; i < count && alive; ++i) alive = onDatagram(batch, i);
  device_.flush();
  sendEach(config_, batch.replyDatagrams.data(), batch.replyCount, [](int, bool) {});
  acks_.post(batch.heard);
  return alive;
}

bool PacketPump::onDatagram(ReceiveBatch& batch, int index) {
  auto* datagram = static_cast<std::uint8_t*>(batch.datagrams[index].data);
  const int length = batch.datagrams[index].length;
  if (length < static_cast<int>(kFrameOverhead)) {
    if (length == static_cast<int>(kPlainAckSize) && (config_.peerFlags & kSendsPlainAcks) &&
        (config_.localFlags & kAcceptsPlainAcks)) {
      batch.heard.push_back({loadLe64(datagram), loadLe64(datagram + 8), uptimeMs()});
    }
    return true;
  }
  const int payload = openFrame(datagram, static_cast<std::uint32_t>(length), batch.opener);
  if (payload < 0) {
    noteUnopened();
    if (decryptBudget_ < 0) return true;
    if (decryptBudget_ == 0) {
      end(PumpEnd::badFrames);
      return false;
    }
    --decryptBudget_;
    return true;
  }
  if (payload == 0) {
    batch.heard.push_back({frameSequence(datagram), frameAcknowledgement(datagram), uptimeMs()});
    return true;
  }
  return onDataFrame(batch, datagram, payload);
}

bool PacketPump::onDataFrame(ReceiveBatch& batch, const std::uint8_t* datagram, int payloadLength) {
  const std::uint64_t sequence = frameSequence(datagram);
  const std::uint64_t cumulative = frameAcknowledgement(datagram);
  if (!queueAcknowledgement(batch, sequence)) {
    end(PumpEnd::cryptoFailed);
    return false;
  }
  batch.heard.push_back({cumulative, cumulative, uptimeMs()});
  const FrameView frame{datagram, static_cast<std::uint32_t>(payloadLength)};
  const Arrival arrival = order_.accept(sequence, frame, [&](FrameView ready) {
    // A packet the device cannot take is lost; delivery goes on.
    device_.queue(framePayload(ready.datagram), static_cast<int>(ready.payloadLength));
  });
  recvSeq_.store(order_.recvSeq());
  if (arrival != Arrival::overflow) return true;
  end(PumpEnd::reorderOverflow);
  return false;
}

bool PacketPump::queueAcknowledgement(ReceiveBatch& batch, std::uint64_t sequence) {
  const std::uint64_t cumulative = order_.recvSeq();
  std::uint8_t* reply = batch.replies[batch.replyCount].data();
  int size = static_cast<int>(kFrameOverhead);
  if ((config_.peerFlags & kAcceptsPlainAcks) && (config_.localFlags & kSendsPlainAcks)) {
    writePlainAck(reply, sequence, cumulative);
    size = static_cast<int>(kPlainAckSize);
  } else {
    const std::uint8_t* nonce = batch.nonces.next();
    if (nonce == nullptr || sealFrame(reply, nonce, 0, sequence, cumulative, batch.sealer) == 0) {
      return false;
    }
  }
  batch.replyDatagrams[batch.replyCount++] = {reply, size};
  return true;
}

void PacketPump::sendLoop() {
  auto batch = std::make_unique<SendBatch>(config_);
  if (!batch->sealer.ready()) {
    end(PumpEnd::cryptoFailed);
    return;
  }
  while (!stopping()) {
    takeAcknowledgements(*batch);
    const bool alive = sendQueue_.resendDue(uptimeMs(), [&](const SendEntry& entry) {
      const int size = static_cast<int>(entry.frameLength);
      if (net::sendBytes(config_.socket, entry.frame.data(), size) == size) {
        return SendOutcome::whole;
      }
      return net::lastErrorWouldBlock() ? SendOutcome::wouldBlock : SendOutcome::failed;
    });
    if (!alive) {
      end(PumpEnd::resendLimit);
      return;
    }
    const int room = static_cast<int>(std::min<std::size_t>(sendQueue_.room(), kBatch));
    const int count = room > 0 ? readDevice(*batch, room) : 0;
    if (count < 0) {
      end(PumpEnd::deviceFailed);
      return;
    }
    if (count > 0) {
      if (!sealFrames(*batch, count)) {
        end(PumpEnd::cryptoFailed);
        return;
      }
      sendFrames(*batch, count);
    }
    // A full batch may have more behind it; otherwise the device is empty (or the window full).
    if (count < room || room == 0) sleepUntilWork();
  }
}

void PacketPump::takeAcknowledgements(SendBatch& batch) {
  acks_.take(batch.acknowledged);
  for (const HeardAck& heard : batch.acknowledged) {
    sendQueue_.acknowledge(heard.sequence, heard.cumulative, heard.atMs);
  }
}

void PacketPump::sleepUntilWork() {
  const bool full = sendQueue_.full();
  // With no room, a packet waiting in the device is no work yet: the acknowledgement that makes
  // room is.
  if (full && !acks_.wakeOnNextPost()) return;
  const std::intptr_t handles[3] = {stop_.handle(), acks_.handle(), device_.readHandle()};
  WaitDeadline deadline;
  if (const auto due = sendQueue_.nextDue()) {
    const std::uint64_t now = uptimeMs();
    deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(*due > now ? *due - now : 0);
  }
  if (waitForAny(handles, full ? 2 : 3, deadline) == 1 || full) acks_.awake();
}

int PacketPump::readDevice(SendBatch& batch, int most) {
  int count = 0;
  while (count < most) {
    std::unique_ptr<SendEntry>& entry = batch.entries[count];
    if (!entry) entry = std::make_unique<SendEntry>();
    const int length =
        device_.read(framePayload(entry->frame.data()), static_cast<int>(kAdapterReadCapacity));
    if (length == kNoPacket) return count;
    if (length < 0) return -1;
    if (length > static_cast<int>(kMaxSendPayload)) continue;  // too long for a frame: dropped
    batch.lengths[count++] = length;
  }
  return count;
}

// Only this thread numbers frames. A frame without a fresh nonce is never sent, nor any other.
bool PacketPump::sealFrames(SendBatch& batch, int count) {
  for (int i = 0; i < count; ++i) {
    SendEntry& entry = *batch.entries[i];
    const std::uint8_t* nonce = batch.nonces.next();
    entry.frameLength = nonce == nullptr ? 0
                                         : sealFrame(entry.frame.data(), nonce,
                                                     static_cast<std::uint32_t>(batch.lengths[i]),
                                                     sendSeq_ + 1, recvSeq_.load(), batch.sealer);
    if (entry.frameLength == 0) return false;
    entry.sequence = ++sendSeq_;
    batch.datagrams[i] = {entry.frame.data(), static_cast<int>(entry.frameLength)};
  }
  return true;
}

void PacketPump::sendFrames(SendBatch& batch, int count) {
  const std::uint64_t now = uptimeMs();
  sendEach(config_, batch.datagrams.data(), count, [&](int index, bool whole) {
    sendQueue_.push(std::move(batch.entries[index]),
                    whole ? SendOutcome::whole : SendOutcome::failed, now);
  });
  for (int i = 0; i < count; ++i) batch.entries[i] = sendQueue_.reuse();
}

}  // namespace vortane
