#include "service/tunnel/packet_pump.h"

#include <chrono>
#include <thread>
#include <vector>

#include "service/tunnel/adapter.h"
#include "service/tunnel/cipher.h"
#include "service/tunnel/engine_clock.h"

namespace vortane {
namespace {

constexpr int kPollMs = 1000;
constexpr int kDeviceWaitMs = 20;
constexpr auto kRetransmitTick = std::chrono::milliseconds(20);

}  // namespace

PacketPump::PacketPump(PacketDevice& device, const PumpConfig& config, std::atomic<int>& stopFlag)
    : device_(device),
      config_(config),
      stopFlag_(stopFlag),
      sendQueue_(config.sendWindow),
      sendSeq_(config.sendSeq),
      order_(config.recvSeq, config.recvWindow),
      recvSeq_(config.recvSeq),
      decryptBudget_(config.decryptBudget) {}

void PacketPump::runLoops() {
  std::thread retransmitter(&PacketPump::retransmitLoop, this);
  std::thread sender(&PacketPump::sendLoop, this);
  receiveLoop();
  stop();
  {
    // A sender waiting for room wakes and sees the stop.
    const std::lock_guard lock(sendLock_);
    room_.notify_all();
  }
  retransmitter.join();
  sender.join();
}

void PacketPump::tearDown() {
  sendQueue_.clear();
  order_.clear();
  // A peer that follows the same rules ends its session on these: none of them opens.
  std::uint8_t goodbye[kGoodbyeSize];
  fillRandom(goodbye, sizeof(goodbye));
  for (int i = 0; i < kGoodbyeCount; ++i) net::sendBytes(config_.socket, goodbye, kGoodbyeSize);
}

void PacketPump::receiveLoop() {
  std::int64_t lastReceive = unixSeconds();
  auto entry = std::make_unique<ReceiveEntry>();
  while (!stopping()) {
    net::SocketHandle socket = config_.socket;
    bool readable = false;
    net::pollReadable(&socket, &readable, 1, kPollMs);
    const std::int64_t now = unixSeconds();
    if (!readable) {
      if (now - lastReceive > kSilenceLimitSeconds) return;
      continue;
    }
    lastReceive = now;
    // Empty the socket before polling again.
    for (;;) {
      const int length =
          net::receiveBytes(socket, entry->datagram.data(), static_cast<int>(kMaxReceiveDatagram));
      if (length < 0) break;
      if (!onDatagram(entry, length)) return;
      if (!entry) entry = std::make_unique<ReceiveEntry>();
    }
  }
}

bool PacketPump::onDatagram(std::unique_ptr<ReceiveEntry>& entry, int length) {
  std::uint8_t* datagram = entry->datagram.data();
  if (length < static_cast<int>(kFrameOverhead)) {
    if (length == static_cast<int>(kPlainAckSize) && (config_.peerFlags & kSendsPlainAcks) &&
        (config_.localFlags & kAcceptsPlainAcks)) {
      acknowledge(loadLe64(datagram), loadLe64(datagram + 8));
    }
    return true;
  }
  const int payload = openFrame(datagram, static_cast<std::uint32_t>(length), config_.key.data());
  if (payload < 0) {
    if (decryptBudget_ == 0) return false;
    --decryptBudget_;
    return true;
  }
  if (payload == 0) {
    acknowledge(frameSequence(datagram), frameAcknowledgement(datagram));
    return true;
  }
  return onDataFrame(entry, payload);
}

bool PacketPump::onDataFrame(std::unique_ptr<ReceiveEntry>& entry, int payloadLength) {
  const std::uint64_t sequence = frameSequence(entry->datagram.data());
  const std::uint64_t cumulative = frameAcknowledgement(entry->datagram.data());
  sendAcknowledgement(sequence);
  acknowledge(cumulative, cumulative);
  entry->payloadLength = static_cast<std::uint32_t>(payloadLength);
  const Arrival arrival = order_.accept(sequence, entry, [&](ReceiveEntry& ready) {
    // A packet the device cannot take is lost; delivery goes on.
    device_.write(framePayload(ready.datagram.data()), static_cast<int>(ready.payloadLength));
  });
  recvSeq_.store(order_.recvSeq());
  return arrival != Arrival::overflow;
}

void PacketPump::sendAcknowledgement(std::uint64_t sequence) {
  const std::uint64_t cumulative = order_.recvSeq();
  if ((config_.peerFlags & kAcceptsPlainAcks) && (config_.localFlags & kSendsPlainAcks)) {
    std::uint8_t plain[kPlainAckSize];
    writePlainAck(plain, sequence, cumulative);
    net::sendBytes(config_.socket, plain, kPlainAckSize);
    return;
  }
  std::uint8_t frame[kFrameOverhead];
  sealFrame(frame, 0, sequence, cumulative, config_.key.data());
  net::sendBytes(config_.socket, frame, kFrameOverhead);
}

void PacketPump::acknowledge(std::uint64_t sequence, std::uint64_t cumulative) {
  const std::lock_guard lock(sendLock_);
  if (sendQueue_.acknowledge(sequence, cumulative, uptimeMs())) room_.notify_one();
}

void PacketPump::sendLoop() {
  auto entry = std::make_unique<SendEntry>();
  while (!stopping()) {
    std::uint8_t* payload = framePayload(entry->frame.data());
    const int length = device_.read(payload, static_cast<int>(kAdapterReadCapacity));
    if (length < 0) {
      if (device_.lastError() != kRingEmpty) {
        stop();
        return;
      }
      device_.wait(kDeviceWaitMs);
      continue;
    }
    if (length > static_cast<int>(kMaxSendPayload)) continue;  // too long for a frame: dropped
    std::unique_lock lock(sendLock_);
    if (sendQueue_.full() && !stopping()) room_.wait(lock);
    entry->sequence = ++sendSeq_;
    entry->frameLength = sealFrame(entry->frame.data(), static_cast<std::uint32_t>(length),
                                   entry->sequence, recvSeq_.load(), config_.key.data());
    const int size = static_cast<int>(entry->frameLength);
    const bool whole = net::sendBytes(config_.socket, entry->frame.data(), size) == size;
    sendQueue_.push(std::move(entry), whole ? SendOutcome::whole : SendOutcome::failed, uptimeMs());
    lock.unlock();
    entry = std::make_unique<SendEntry>();
  }
}

void PacketPump::retransmitLoop() {
  while (!stopping()) {
    {
      const std::lock_guard lock(sendLock_);
      const bool alive = sendQueue_.resendDue(uptimeMs(), [&](const SendEntry& entry) {
        const int size = static_cast<int>(entry.frameLength);
        if (net::sendBytes(config_.socket, entry.frame.data(), size) == size) {
          return SendOutcome::whole;
        }
        return net::lastErrorWouldBlock() ? SendOutcome::wouldBlock : SendOutcome::failed;
      });
      if (!alive) stop();
    }
    std::this_thread::sleep_for(kRetransmitTick);
  }
}

}  // namespace vortane
