#pragma once

// Receives datagrams on a connected socket in batches, like receiveBatch, with fewer trips
// through the system: where it can (Linux UDP receive offload), the system hands over a run of
// datagrams from the peer joined as one message, and the reader cuts it apart again. The caller
// sees single datagrams, in order, whether or not they were joined.

#include <array>
#include <cstdint>
#include <memory>

#include "common/net/socket_os.h"

namespace vortane::net {

class DatagramReader {
 public:
  // Asks the system to join runs on `socket` while the reader lives.
  explicit DatagramReader(SocketHandle socket);
  ~DatagramReader();
  DatagramReader(const DatagramReader&) = delete;
  DatagramReader& operator=(const DatagramReader&) = delete;

  // As receiveBatch: fills up to `count` datagrams (each one's length is its capacity on the
  // way in); the number filled, -1 when none was waiting or the receive failed. A datagram
  // longer than its capacity is cut to it, as a single receive would cut it.
  int receive(Datagram* datagrams, int count);

  // Whether the system joins runs for this reader.
  bool joinsRuns() const { return joining_; }

 private:
  // Joined messages taken per system call, each with room for the longest run.
  static constexpr int kMessages = 16;
  static constexpr std::uint32_t kMessageRoom = 1 << 16;

  // One received message: where it is in the staging area, its length, and the length of each
  // datagram in it (the last may be shorter).
  struct Message {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t segment = 0;
  };

  // Where the system joins runs (Linux only). Receives up to `most` messages into the staging
  // area: how many, -1 on none.
  int refill(int most);
  // Copies out the datagrams staged and not yet handed over, up to `count`.
  int handOut(Datagram* datagrams, int count);

  SocketHandle socket_;
  bool joining_ = false;
  // Left uninitialised: a page counts against the process only once a message reaches it.
  std::unique_ptr<std::uint8_t[]> staging_;
  std::array<Message, kMessages> messages_{};
  int messageCount_ = 0;
  int current_ = 0;
  std::uint32_t consumed_ = 0;  // bytes of the current message handed over
};

}  // namespace vortane::net
