// Two pumps, each with an in-memory device, over UDP on loopback: directly, and through a
// relay that loses, duplicates and reorders datagrams.

#include "service/tunnel/pump/packet_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "common/net/socket_library.h"
#include "common/net/socket_system.h"
#include "service/tunnel/pump/nonce_source.h"
#include "tests/support/failing_random.h"
#include "tests/support/loopback_udp.h"
#include "tests/support/memory_device.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using testing_device::MemoryDevice;
using testing_device::Packet;

const std::array<std::uint8_t, 16> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
SystemRandom systemRandom;

using testing_udp::boundSocket;
using testing_udp::connectedPair;
using testing_udp::connectTo;

PumpConfig configFor(net::SocketHandle socket, std::uint64_t sendSeq, std::uint64_t recvSeq) {
  return {socket,       kKey.data(), sendSeq, recvSeq, kLocalFlags,
          kLocalFlags,  20480,       20480,   7,       net::Segmentation::allowed,
          &systemRandom};
}

Packet packetNumbered(int n) {
  Packet packet(100 + n % 1200, static_cast<std::uint8_t>(n));
  packet[0] = static_cast<std::uint8_t>(n >> 8);
  return packet;
}

// Forwards datagrams between two ports, losing 5 %, sending 3 % twice and holding 10 % back
// until the next one has gone (or none waits behind it), from a fixed seed; or, once
// healed, every datagram as it comes.
class BadNetwork {
 public:
  BadNetwork(const net::SocketAddress& a, const net::SocketAddress& b)
      : left_(boundSocket(&leftAddress_)), right_(boundSocket(&rightAddress_)), a_(a), b_(b) {
    connectTo(left_, a_);
    connectTo(right_, b_);
    thread_ = std::thread([this] { run(); });
  }
  ~BadNetwork() {
    done_ = true;
    thread_.join();
  }
  const net::SocketAddress& leftAddress() const { return leftAddress_; }
  const net::SocketAddress& rightAddress() const { return rightAddress_; }
  void heal() { healed_ = true; }

 private:
  static constexpr int kTurn = 8;

  // Moves a few datagrams one way; false once `from` is empty. Taking turns keeps one
  // direction's flood from holding back the other's acknowledgements.
  bool forward(const net::Socket& from, const net::Socket& to, Packet& held) {
    std::uint8_t buffer[2000];
    for (int turn = 0; turn < kTurn; ++turn) {
      const int length = net::receiveBytes(from.get(), buffer, sizeof(buffer));
      if (length < 0) {
        release(to, held);
        return false;
      }
      const unsigned roll = healed_ ? 99 : random_() % 100;
      if (roll < 5) continue;
      if (roll < 15 && held.empty()) {
        held.assign(buffer, buffer + length);
        continue;
      }
      net::sendBytes(to.get(), buffer, length);
      if (roll < 18) net::sendBytes(to.get(), buffer, length);
      release(to, held);
    }
    return true;
  }
  static void release(const net::Socket& to, Packet& held) {
    if (held.empty()) return;
    net::sendBytes(to.get(), held.data(), static_cast<int>(held.size()));
    held.clear();
  }
  void run() {
    Packet heldLeft, heldRight;
    while (!done_) {
      net::SocketHandle sockets[2] = {left_.get(), right_.get()};
      bool readable[2] = {};
      net::pollReadable(sockets, readable, 2, 20);
      bool more = true;
      while (more && !done_) {
        const bool moreLeft = forward(left_, right_, heldLeft);
        const bool moreRight = forward(right_, left_, heldRight);
        more = moreLeft || moreRight;
      }
    }
  }

  net::SocketAddress leftAddress_, rightAddress_;
  net::Socket left_, right_;
  net::SocketAddress a_, b_;
  std::atomic<bool> done_{false};
  std::atomic<bool> healed_{false};
  std::mt19937 random_{42};
  std::thread thread_;
};

struct Side {
  MemoryDevice device;
  StopEvent stop;
  std::atomic<bool> stoppingReported{false};
  std::atomic<PumpEnd> end{PumpEnd::stopRequested};
  std::thread thread;

  // A check that gave up early still ends the session it started.
  ~Side() {
    stop.fire();
    if (thread.joinable()) thread.join();
  }
  void start(const PumpConfig& config) {
    thread = std::thread([this, config] {
      PacketPump pump(device, config, stop);
      pump.run([this, &pump] {
        end = pump.endCause();
        stoppingReported = true;
      });
    });
  }
};

void carryBothWays(bool throughBadNetwork,
                   net::Segmentation segmentation = net::Segmentation::allowed) {
  net::SocketAddress addressA, addressB;
  net::Socket socketA = boundSocket(&addressA);
  net::Socket socketB = boundSocket(&addressB);
  std::unique_ptr<BadNetwork> network;
  if (throughBadNetwork) {
    network = std::make_unique<BadNetwork>(addressA, addressB);
    connectTo(socketA, network->leftAddress());
    connectTo(socketB, network->rightAddress());
  } else {
    connectTo(socketA, addressB);
    connectTo(socketB, addressA);
  }
  constexpr int kPackets = 600;
  Side a, b;
  for (int n = 0; n < kPackets; ++n) {
    a.device.queueToRead(packetNumbered(n));
    b.device.queueToRead(packetNumbered(kPackets - n));
  }
  PumpConfig configA = configFor(socketA.get(), 1000, 5000);
  PumpConfig configB = configFor(socketB.get(), 5000, 1000);
  configA.segmentation = configB.segmentation = segmentation;
  a.start(configA);
  b.start(configB);
  EXPECT_TRUE(b.device.awaitWritten(kPackets, milliseconds(60000)));
  EXPECT_TRUE(a.device.awaitWritten(kPackets, milliseconds(60000)));
  const auto atB = b.device.written();
  const auto atA = a.device.written();
  ASSERT_EQ(atB.size(), static_cast<std::size_t>(kPackets));
  ASSERT_EQ(atA.size(), static_cast<std::size_t>(kPackets));
  for (int n = 0; n < kPackets; ++n) {
    ASSERT_EQ(atB[n], packetNumbered(n)) << n;
    ASSERT_EQ(atA[n], packetNumbered(kPackets - n)) << n;
  }
  // Stopping one side: its goodbye burst ends the other's session too. The burst is sized for
  // a path that delivers most of it; through 5 % loss it fails about once in a hundred runs,
  // leaving the other side to wait out its silence limit.
  if (network) network->heal();
  a.stop.fire();
  a.thread.join();
  b.thread.join();
  EXPECT_TRUE(a.stoppingReported);
  EXPECT_TRUE(b.stoppingReported);
}

TEST(PacketPump, CarriesPacketsInOrderBothWays) {
  carryBothWays(false);
}

TEST(PacketPump, RecoversFromLossDuplicationAndReordering) {
  carryBothWays(true);
}

// The path of systems without UDP segmentation offload.
TEST(PacketPump, CarriesPacketsWithOneMessagePerDatagram) {
  carryBothWays(false, net::Segmentation::off);
}

TEST(PacketPump, TooLongPacketIsDroppedAndLongestAllowedGoesThrough) {
  auto [socketA, socketB] = connectedPair();
  Side a, b;
  a.device.queueToRead(Packet(1301, 1));
  a.device.queueToRead(Packet(1300, 2));
  a.start(configFor(socketA.get(), 0, 0));
  b.start(configFor(socketB.get(), 0, 0));
  ASSERT_TRUE(b.device.awaitWritten(1, milliseconds(10000)));
  std::this_thread::sleep_for(milliseconds(200));
  const auto written = b.device.written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], Packet(1300, 2));
  a.stop.fire();
  a.thread.join();
  b.thread.join();
}

TEST(PacketPump, PlainAcksCountOnlyWhenThePeerSaidItSendsThem) {
  auto [socketA, socketB] = connectedPair();
  Side a, b;
  a.device.queueToRead(Packet(100, 7));
  // B acknowledges with plain acknowledgements, but A was told B never sends them: A ignores
  // them, its frame falls due a ninth time and A ends its session by itself.
  PumpConfig configA = configFor(socketA.get(), 0, 0);
  configA.peerFlags = kOrderedDelivery | kAcceptsPlainAcks;
  a.start(configA);
  b.start(configFor(socketB.get(), 0, 0));
  ASSERT_TRUE(b.device.awaitWritten(1, milliseconds(10000)));
  a.thread.join();  // no one set A's stop flag
  EXPECT_TRUE(a.stoppingReported);
  EXPECT_TRUE(a.stop.fired());
  b.stop.fire();
  b.thread.join();
  EXPECT_EQ(b.device.written().size(), 1u) << "resends were recognised as duplicates";
}

// Anyone who can send to the socket can send bytes that do not open: with a budget (a peer's
// side) the eighth ends the session, as the other side's goodbye does; without one (ours) they
// are only dropped, and the session carries on.
TEST(PacketPump, FramesThatDoNotOpenEndASessionOnlyWithABudget) {
  for (const int budget : {7, kNoDecryptBudget}) {
    SCOPED_TRACE(budget);
    auto [socketA, stranger] = connectedPair();
    Side a;
    PumpConfig config = configFor(socketA.get(), 0, 0);
    config.decryptBudget = budget;
    a.start(config);
    const Packet junk(300, 0x5a);
    for (int n = 0; n < 50; ++n) {
      net::sendBytes(stranger.get(), junk.data(), static_cast<int>(junk.size()));
    }
    if (budget >= 0) {
      a.thread.join();  // it ends by itself
      EXPECT_EQ(a.end.load(), PumpEnd::badFrames);
      continue;
    }
    // Still carrying: a frame that opens is delivered after all that.
    std::uint8_t frame[200];
    GcmKey sealer(kKey.data(), GcmKey::Use::seal);
    const std::uint8_t nonce[kFrameNonceSize] = {9};
    const Packet payload(100, 3);
    std::memcpy(framePayload(frame), payload.data(), payload.size());
    const std::uint32_t length = sealFrame(frame, nonce, 100, 1, 0, sealer);
    ASSERT_GT(length, 0u);
    net::sendBytes(stranger.get(), frame, static_cast<int>(length));
    EXPECT_TRUE(a.device.awaitWritten(1, milliseconds(10000)));
    EXPECT_FALSE(a.stoppingReported);
    a.stop.fire();
    a.thread.join();
    EXPECT_EQ(a.end.load(), PumpEnd::stopRequested);
  }
}

TEST(PacketPump, WithoutAFreshNonceNoFrameLeavesAndTheSessionEnds) {
  // No draw at all; one pool of nonces, then none.
  for (const int goodDraws : {0, 1}) {
    SCOPED_TRACE(goodDraws);
    auto [socketA, peer] = connectedPair();
    testing_random::FailingRandom random(goodDraws);
    Side a;
    const int packets = goodDraws * static_cast<int>(NonceSource::kPerDraw) + 20;
    for (int n = 0; n < packets; ++n) a.device.queueToRead(packetNumbered(n));
    PumpConfig config = configFor(socketA.get(), 0, 0);
    config.random = &random;
    a.start(config);
    a.thread.join();  // it ends by itself
    EXPECT_EQ(a.end.load(), PumpEnd::cryptoFailed);
    // What reached the peer: frames with fresh nonces only (a resend repeats its frame whole),
    // and no goodbye made of bytes that were not drawn: every datagram opens.
    GcmKey opener(kKey.data(), GcmKey::Use::open);
    std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> frameOfNonce;
    std::uint8_t datagram[2000];
    for (int length; (length = net::receiveBytes(peer.get(), datagram, sizeof(datagram))) > 0;) {
      std::vector<std::uint8_t> opened(datagram, datagram + length);
      EXPECT_GE(openFrame(opened.data(), static_cast<std::uint32_t>(length), opener), 0);
      const std::vector<std::uint8_t> nonce(datagram, datagram + kFrameNonceSize);
      const std::vector<std::uint8_t> frame(datagram, datagram + length);
      const auto [known, fresh] = frameOfNonce.emplace(nonce, frame);
      EXPECT_TRUE(fresh || known->second == frame) << "a nonce used for another frame";
    }
    EXPECT_LE(frameOfNonce.size(), static_cast<std::size_t>(goodDraws) * NonceSource::kPerDraw);
    // With a pool to spend the pump did send: the checks above saw real frames.
    if (goodDraws > 0) {
      EXPECT_GT(frameOfNonce.size(), 0u);
    }
  }
}

}  // namespace
}  // namespace vortane
