#pragma once

// Carries packets both ways between an adapter (or a stand-in) and a connected UDP socket as
// sealed, numbered and acknowledged frames: the session thread receives (run), a sender thread
// reads the device, a retransmit thread resends. The rules live in SendQueue and ReceiveOrder; the
// threads here only move bytes.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/net/socket_os.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/random_source.h"
#include "service/tunnel/pump/receive_order.h"
#include "service/tunnel/pump/send_queue.h"

namespace vortane {

inline constexpr int kNoDecryptBudget = -1;

struct PumpConfig {
  net::SocketHandle socket;  // connected, non-blocking
  // The session key (16 bytes), kept by the session's owner for as long as the pump runs: each
  // thread makes its own cipher from it and lets go of it as the thread ends.
  const std::uint8_t* key;
  std::uint64_t sendSeq;  // the last number sent; the first frame carries this + 1
  std::uint64_t recvSeq;  // the number just below the first frame expected
  std::uint16_t localFlags;
  std::uint16_t peerFlags;
  std::uint16_t sendWindow;
  std::uint16_t recvWindow;
  // How many frames may fail to open before the session ends; kNoDecryptBudget: they are only
  // dropped and counted (nothing unauthenticated may end this side's session).
  int decryptBudget;
  net::Segmentation segmentation = net::Segmentation::allowed;
  // The nonces' source; it outlives the pump.
  RandomSource* random = nullptr;
};

// Why a session ended; the first cause seen is the one kept.
enum class PumpEnd {
  stopRequested,    // the stop flag, set by someone else
  silence,          // nothing from the peer for kSilenceLimitSeconds
  badFrames,        // more frames that did not open than the budget allows
  reorderOverflow,  // a frame too far ahead of the receive window
  resendLimit,      // a frame was sent as often as it may be
  deviceFailed,     // the adapter could not be read
  // Ended from outside because of what happened under the tunnel:
  networkChanged,  // the session's address or way out is gone
  networkGone,     // no network left to reach the peer through
  asleep,          // the computer goes to sleep
  wokeUp,          // the computer slept without telling, and woke
  // No fresh nonce (the random source failed) or no cipher: nothing more may be sent under
  // this key, and no tunnel be made with a source that fails.
  cryptoFailed,
};

const char* pumpEndText(PumpEnd end);

class PacketPump {
 public:
  static constexpr int kSilenceLimitSeconds = 300;
  static constexpr int kGoodbyeSize = 250;
  static constexpr int kGoodbyeCount = 10;

  // `stopFlag` ends the session when set, by anyone; the pump sets it itself when the session
  // fails.
  PacketPump(Adapter& device, const PumpConfig& config, std::atomic<int>& stopFlag);

  // Runs the session on the calling thread until it ends, then `onStopping()`, then the
  // teardown: the helper threads are joined, the queues emptied and the goodbye burst sent.
  // The socket stays open.
  template <typename OnStopping>
  void run(OnStopping&& onStopping) {
    runLoops();
    onStopping();
    tearDown();
  }
  PumpEnd endCause() const { return end_.load(); }

 private:
  struct ReceiveBatch;
  struct SendBatch;

  void runLoops();
  void receiveLoop();
  void sendLoop();
  void retransmitLoop();
  void tearDown();
  // Sends the goodbye burst, if the random source gives its bytes.
  void sayGoodbye();
  // Handles the first `count` datagrams of `batch`, lets the device pass on what it held back,
  // then sends their acknowledgements together and applies the ones heard; false when the
  // session must end.
  bool onBatch(ReceiveBatch& batch, int count);
  bool onDatagram(ReceiveBatch& batch, int index);
  bool onDataFrame(ReceiveBatch& batch, int index, int payloadLength);
  // False when no acknowledgement could be sealed (no fresh nonce).
  bool queueAcknowledgement(ReceiveBatch& batch, std::uint64_t sequence);
  void acknowledgeHeard(ReceiveBatch& batch, bool wait);
  // Reads up to a batch of packets from the device: how many, -1 when the device failed.
  int readDevice(SendBatch& batch);
  // Sends the first `count` sealed frames of `batch` and queues them, within the window.
  void sendFrames(SendBatch& batch, int count);
  bool stopping() const { return stopFlag_.load() != 0; }
  void stop() { stopFlag_.store(1); }
  // Ends the session for `cause`, unless it is already ending.
  void end(PumpEnd cause);
  // A frame that did not open: counted, and told in the log at most once per 10 s.
  void noteUnopened();
  void logUnopened(const char* which);

  Adapter& device_;
  const PumpConfig config_;
  std::atomic<int>& stopFlag_;

  std::mutex sendLock_;
  std::condition_variable room_;
  SendQueue sendQueue_;  // guarded by sendLock_
  std::uint64_t sendSeq_;

  ReceiveOrder order_;                  // the session thread's alone
  std::atomic<std::uint64_t> recvSeq_;  // read by the sender for its acknowledgement numbers
  int decryptBudget_;
  std::uint64_t unopened_ = 0;  // since the last line that told of them; the receiver's
  std::int64_t unopenedToldAt_;
  std::atomic<PumpEnd> end_{PumpEnd::stopRequested};
};

}  // namespace vortane
