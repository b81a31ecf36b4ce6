#include "common/net/datagram_reader.h"

#include <algorithm>
#include <cstring>

namespace vortane::net {

int DatagramReader::receive(Datagram* datagrams, int count) {
  if (!joining_) return receiveBatch(socket_, datagrams, count);
  if (count <= 0) return 0;
  if (current_ == messageCount_) {
    current_ = 0;
    consumed_ = 0;
    messageCount_ = std::max(refill(std::min(count, kMessages)), 0);
    if (messageCount_ == 0) return -1;
  }
  return handOut(datagrams, count);
}

int DatagramReader::handOut(Datagram* datagrams, int count) {
  int filled = 0;
  while (filled < count && current_ < messageCount_) {
    const Message& message = messages_[current_];
    const std::uint32_t left = message.length - consumed_;
    const std::uint32_t size = std::min(message.segment, left);
    Datagram& out = datagrams[filled++];
    const std::uint32_t copied =
        std::min(size, static_cast<std::uint32_t>(std::max(out.length, 0)));
    std::memcpy(out.data, staging_.get() + message.offset + consumed_, copied);
    out.length = static_cast<int>(copied);
    consumed_ += size;
    // An empty datagram is a message of its own and is handed over once.
    if (consumed_ >= message.length) {
      ++current_;
      consumed_ = 0;
    }
  }
  return filled;
}

}  // namespace vortane::net
