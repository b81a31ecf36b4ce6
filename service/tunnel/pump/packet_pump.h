#pragma once

// Carries packets both ways between an adapter (or a stand-in) and a connected UDP socket as
// sealed, numbered and acknowledged frames: the session thread receives (run), a sender thread
// reads the device, sends and resends. The rules live in SendQueue and ReceiveOrder; the threads
// here only move bytes. Neither thread looks at a clock to find out whether there is work: each
// sleeps in one wait on its handles (the socket, the device, the acknowledgements it asked for,
// the stop) until the next real deadline (the silence limit, the next resend), so an idle tunnel
// wakes nobody.

#include <array>
#include <atomic>
#include <cstdint>

#include "common/net/socket_os.h"
#include "common/threads/stop_event.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/random_source.h"
#include "service/tunnel/pump/ack_mailbox.h"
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

  // `stop` ends the session when fired, by anyone; the pump fires it itself when the session
  // fails. Every wait of the pump's threads ends at once when it fires.
  PacketPump(Adapter& device, const PumpConfig& config, StopEvent& stop);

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
  void tearDown();
  // Sends the goodbye burst, if the random source gives its bytes.
  void sayGoodbye();
  // Handles the first `count` datagrams of `batch`, lets the device pass on what it held back,
  // then sends their acknowledgements together and posts the ones heard; false when the session
  // must end.
  bool onBatch(ReceiveBatch& batch, int count);
  bool onDatagram(ReceiveBatch& batch, int index);
  bool onDataFrame(ReceiveBatch& batch, const std::uint8_t* datagram, int payloadLength);
  // False when no acknowledgement could be sealed (no fresh nonce).
  bool queueAcknowledgement(ReceiveBatch& batch, std::uint64_t sequence);
  // Reads up to `most` packets from the device: how many, -1 when the device failed.
  int readDevice(SendBatch& batch, int most);
  // Seals the first `count` packets of `batch`; false when one could not be (the session ends).
  bool sealFrames(SendBatch& batch, int count);
  // Sends the first `count` sealed frames of `batch` and queues them.
  void sendFrames(SendBatch& batch, int count);
  // Applies the acknowledgements the receiver posted; the sender's alone.
  void takeAcknowledgements(SendBatch& batch);
  // Sleeps until a packet waits (with room in the window), an acknowledgement comes (without),
  // the next resend falls due, or the stop.
  void sleepUntilWork();
  bool stopping() const { return stop_.fired(); }
  void stop() { stop_.fire(); }
  // Ends the session for `cause`, unless it is already ending.
  void end(PumpEnd cause);
  // A frame that did not open: counted, and told in the log at most once per 10 s.
  void noteUnopened();
  void logUnopened(const char* which);

  Adapter& device_;
  const PumpConfig config_;
  StopEvent& stop_;

  // The sender's own.
  SendQueue sendQueue_;
  std::uint64_t sendSeq_;
  AckMailbox acks_;

  ReceiveOrder order_;                  // the session thread's alone
  std::atomic<std::uint64_t> recvSeq_;  // read by the sender for its acknowledgement numbers
  int decryptBudget_;
  std::uint64_t unopened_ = 0;  // since the last line that told of them; the receiver's
  std::int64_t unopenedToldAt_;
  std::atomic<PumpEnd> end_{PumpEnd::stopRequested};
};

}  // namespace vortane
