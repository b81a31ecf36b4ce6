#pragma once

// Receives datagrams on a connected socket in batches with few trips through the system, into
// memory of its own that the caller works on in place: where it can (Linux UDP receive offload),
// the system hands over a run of datagrams from the peer joined as one message, and the reader
// cuts it apart again without copying. The caller sees single datagrams, in order, whether or
// not they were joined.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/net/socket_os.h"

namespace vortane::net {

class DatagramReader {
 public:
  // Asks the system to join runs on `socket` while the reader lives.
  explicit DatagramReader(SocketHandle socket);
  ~DatagramReader();
  DatagramReader(const DatagramReader&) = delete;
  DatagramReader& operator=(const DatagramReader&) = delete;

  // Fills up to `count` views: on the way in each one's length is the most bytes it keeps of a
  // datagram (a longer one is cut to it, as a single receive would cut it); on the way out its
  // data points at the datagram in the reader's memory, writable and valid until the next call.
  // The number filled, -1 when none was waiting or the receive failed.
  int receive(Datagram* views, int count);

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
  // Points views at the datagrams staged and not yet handed over, up to `count`.
  int handOut(Datagram* views, int count);
  // Where nothing is joined: one datagram per slot of memory of our own.
  int receiveSingles(Datagram* views, int count);

  SocketHandle socket_;
  bool joining_ = false;
  // Left uninitialised: a page counts against the process only once a message reaches it.
  std::unique_ptr<std::uint8_t[]> staging_;
  std::array<Message, kMessages> messages_{};
  int messageCount_ = 0;
  int current_ = 0;
  std::uint32_t consumed_ = 0;         // bytes of the current message handed over
  std::vector<std::uint8_t> singles_;  // receiveSingles' slots
};

}  // namespace vortane::net
