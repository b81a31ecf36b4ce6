#pragma once

// UDP sockets on 127.0.0.1 for tests: non-blocking, with large buffers, each on a port of its
// own.

#include <utility>

#include "common/net/socket_library.h"
#include "common/net/socket_os.h"
#include "common/net/socket_system.h"

namespace vortane::testing_udp {

inline net::Socket boundSocket(net::SocketAddress* address) {
  startSocketLibrary();
  net::Socket socket(net::openSocket(AF_INET, SOCK_DGRAM));
  net::parseAddress("127.0.0.1", 0, address);
  bind(socket.get(), address->get(), address->length);
  *address = net::localAddress(socket.get());
  net::setNonBlocking(socket.get());
  net::setBufferSizes(socket.get(), 4 << 20);
  return socket;
}

inline void connectTo(const net::Socket& socket, const net::SocketAddress& address) {
  connect(socket.get(), address.get(), address.length);
}

// Two sockets, each connected to the other.
inline std::pair<net::Socket, net::Socket> connectedPair() {
  net::SocketAddress addressA, addressB;
  net::Socket socketA = boundSocket(&addressA);
  net::Socket socketB = boundSocket(&addressB);
  connectTo(socketA, addressB);
  connectTo(socketB, addressA);
  return {std::move(socketA), std::move(socketB)};
}

}  // namespace vortane::testing_udp
