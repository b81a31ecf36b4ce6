#include "common/net/datagram_reader.h"

namespace vortane::net {

// Windows hands over one datagram per message here: the reader passes straight through.
DatagramReader::DatagramReader(SocketHandle socket) : socket_(socket) {}

DatagramReader::~DatagramReader() = default;

// Never called: without joining, receive() goes to receiveBatch.
int DatagramReader::refill(int /*most*/) {
  return -1;
}

}  // namespace vortane::net
