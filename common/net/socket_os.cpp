#include "common/net/socket_os.h"

#include <algorithm>
#include <cstring>

#include "common/net/socket_system.h"

namespace vortane::net {

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoSocket);
  }
  return *this;
}

void Socket::close() {
  closeSocket(std::exchange(handle_, kNoSocket));
}

int SocketAddress::family() const {
  return length == 0 ? AF_UNSPEC : get()->sa_family;
}

std::uint16_t SocketAddress::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(bytes)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(bytes)->sin6_port);
  return 0;
}

std::string SocketAddress::text() const {
  char out[INET6_ADDRSTRLEN] = "";
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(bytes)->sin_addr, out, sizeof(out));
  } else if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(bytes)->sin6_addr, out, sizeof(out));
  }
  return out;
}

void setBufferSizes(SocketHandle socket, int bytes) {
  const auto* value = reinterpret_cast<const char*>(&bytes);
  setsockopt(static_cast<NativeSocket>(socket), SOL_SOCKET, SO_SNDBUF, value, sizeof(bytes));
  setsockopt(static_cast<NativeSocket>(socket), SOL_SOCKET, SO_RCVBUF, value, sizeof(bytes));
}

SocketAddress peerAddress(SocketHandle socket) {
  SocketAddress peer;
  socklen_t length = sizeof(peer.bytes);
  if (getpeername(static_cast<NativeSocket>(socket), peer.get(), &length) == 0) {
    peer.length = static_cast<int>(length);
  }
  return peer;
}

SocketAddress localAddress(SocketHandle socket) {
  SocketAddress local;
  socklen_t length = sizeof(local.bytes);
  if (getsockname(static_cast<NativeSocket>(socket), local.get(), &length) == 0) {
    local.length = static_cast<int>(length);
  }
  return local;
}

SocketAddress ipv4Address(const std::uint8_t* bytes, std::uint16_t port) {
  SocketAddress address;
  std::memset(address.bytes, 0, sizeof(address.bytes));
  auto* v4 = reinterpret_cast<sockaddr_in*>(address.bytes);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  std::memcpy(&v4->sin_addr, bytes, 4);
  address.length = sizeof(sockaddr_in);
  return address;
}

SocketAddress ipv6Address(const std::uint8_t* bytes, std::uint16_t port) {
  SocketAddress address;
  std::memset(address.bytes, 0, sizeof(address.bytes));
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address.bytes);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = htons(port);
  std::memcpy(&v6->sin6_addr, bytes, 16);
  address.length = sizeof(sockaddr_in6);
  return address;
}

bool parseAddress(const std::string& text, std::uint16_t port, SocketAddress* address) {
  std::memset(address->bytes, 0, sizeof(address->bytes));
  auto* v4 = reinterpret_cast<sockaddr_in*>(address->bytes);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    address->length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(address->bytes);
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    address->length = sizeof(sockaddr_in6);
    return true;
  }
  address->length = 0;
  return false;
}

}  // namespace vortane::net
