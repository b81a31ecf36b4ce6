#include "common/net/datagram_reader.h"

namespace vortane::net {

// Windows hands over one datagram per message here: one slot each.
DatagramReader::DatagramReader(SocketHandle socket) : socket_(socket) {}

DatagramReader::~DatagramReader() = default;

int DatagramReader::receive(Datagram* views, int count) {
  return receiveSingles(views, count);
}

}  // namespace vortane::net
