#pragma once

// Both ends of a TCP connection on 127.0.0.1, for tests of what crosses a stream.

#include <utility>

#include "common/net/socket_library.h"
#include "common/net/socket_os.h"
#include "common/net/socket_system.h"

namespace vortane::testing_tcp {

// The client's end first.
inline std::pair<net::Socket, net::Socket> connectedPair() {
  startSocketLibrary();
  net::SocketAddress address;
  net::parseAddress("127.0.0.1", 0, &address);
  net::Socket listener(net::openSocket(AF_INET, SOCK_STREAM));
  bind(static_cast<NativeSocket>(listener.get()), address.get(), address.length);
  listen(static_cast<NativeSocket>(listener.get()), 1);
  address = net::localAddress(listener.get());
  net::Socket client(net::openSocket(AF_INET, SOCK_STREAM));
  connect(static_cast<NativeSocket>(client.get()), address.get(), address.length);
  net::Socket server(static_cast<net::SocketHandle>(
      accept(static_cast<NativeSocket>(listener.get()), nullptr, nullptr)));
  return {std::move(client), std::move(server)};
}

}  // namespace vortane::testing_tcp
