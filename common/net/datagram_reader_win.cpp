#include "common/net/datagram_reader.h"

namespace vortane::net {

// Windows hands over one datagram per message here: the reader passes straight through.
DatagramReader::DatagramReader(SocketHandle socket) : socket_(socket) {}

DatagramReader::~DatagramReader() = default;

int DatagramReader::receive(Datagram* datagrams, int count) {
  return receiveBatch(socket_, datagrams, count);
}

}  // namespace vortane::net
