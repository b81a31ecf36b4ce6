#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "common/net/datagram_reader.h"

// Older system headers lack the option; its number is fixed in the kernel's interface.
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace vortane::net {
namespace {

bool setJoining(SocketHandle socket, int on) {
  return ::setsockopt(static_cast<int>(socket), SOL_UDP, UDP_GRO, &on, sizeof(on)) == 0;
}

// The length of each datagram of a joined message, or 0 when the message is a single one.
std::uint32_t segmentOf(const msghdr& header) {
  for (const cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
       control = CMSG_NXTHDR(const_cast<msghdr*>(&header), const_cast<cmsghdr*>(control))) {
    if (control->cmsg_level != SOL_UDP || control->cmsg_type != UDP_GRO) continue;
    int segment = 0;
    std::memcpy(&segment, CMSG_DATA(control), sizeof(segment));
    return segment > 0 ? static_cast<std::uint32_t>(segment) : 0;
  }
  return 0;
}

struct SegmentControl {
  alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(int))];
};

}  // namespace

DatagramReader::DatagramReader(SocketHandle socket) : socket_(socket) {
  // Not a UDP socket, or a system without the offload: one message per datagram.
  joining_ = setJoining(socket, 1);
  if (joining_) staging_ = std::make_unique_for_overwrite<std::uint8_t[]>(kMessages * kMessageRoom);
}

DatagramReader::~DatagramReader() {
  // Whoever reads the socket next expects single datagrams.
  if (joining_) (void)setJoining(socket_, 0);
}

int DatagramReader::refill(int most) {
  iovec vectors[kMessages];
  mmsghdr headers[kMessages] = {};
  SegmentControl controls[kMessages];
  for (int i = 0; i < most; ++i) {
    vectors[i] = {staging_.get() + std::size_t{kMessageRoom} * static_cast<unsigned>(i),
                  kMessageRoom};
    headers[i].msg_hdr.msg_iov = &vectors[i];
    headers[i].msg_hdr.msg_iovlen = 1;
    headers[i].msg_hdr.msg_control = controls[i].bytes;
    headers[i].msg_hdr.msg_controllen = sizeof(controls[i].bytes);
  }
  const int received = ::recvmmsg(static_cast<int>(socket_), headers, static_cast<unsigned>(most),
                                  MSG_DONTWAIT, nullptr);
  if (received <= 0) return -1;
  for (int i = 0; i < received; ++i) {
    const std::uint32_t length = headers[i].msg_len;
    const std::uint32_t segment = segmentOf(headers[i].msg_hdr);
    messages_[i] = {kMessageRoom * static_cast<std::uint32_t>(i), length,
                    segment == 0 || segment > length ? length : segment};
  }
  return received;
}

int DatagramReader::receive(Datagram* datagrams, int count) {
  if (!joining_) return receiveSingles(datagrams, count);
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
    out.data = staging_.get() + message.offset + consumed_;
    out.length =
        static_cast<int>(std::min(size, static_cast<std::uint32_t>(std::max(out.length, 0))));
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
