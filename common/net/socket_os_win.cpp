#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "common/net/socket_os.h"

namespace vortane::net {
namespace {

SOCKET asSocket(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

}  // namespace

void closeSocket(SocketHandle socket) {
  if (socket != kNoSocket) closesocket(asSocket(socket));
}

SocketHandle openSocket(int family, int type, int protocol) {
  const SOCKET socket = ::socket(family, type, protocol);
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
}

bool setNonBlocking(SocketHandle socket) {
  u_long on = 1;
  return ioctlsocket(asSocket(socket), FIONBIO, &on) == 0;
}

bool setBlocking(SocketHandle socket) {
  u_long off = 0;
  return ioctlsocket(asSocket(socket), FIONBIO, &off) == 0;
}

int lastSocketError() {
  return WSAGetLastError();
}

bool beginConnect(SocketHandle socket, const SocketAddress& address) {
  return ::connect(asSocket(socket), address.get(), address.length) == 0 ||
         WSAGetLastError() == WSAEWOULDBLOCK;
}

int waitWritable(SocketHandle socket, int timeoutMs) {
  // A finished connect shows as room to write, a failed one in the exception set. (WSAPoll
  // before Windows 10 2004 never tells a failed connect: it would wait out the whole limit.)
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(asSocket(socket), &writable);
  FD_SET(asSocket(socket), &failed);
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  return ready == SOCKET_ERROR ? -1 : ready;
}

int pendingError(SocketHandle socket) {
  int error = 0;
  int size = sizeof(error);
  if (getsockopt(asSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
      0) {
    return WSAGetLastError();
  }
  return error;
}

bool lastErrorWouldBlock() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}

int pollReadable(const SocketHandle* sockets, bool* readable, int count, int timeoutMs) {
  std::vector<WSAPOLLFD> entries(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) entries[i] = {asSocket(sockets[i]), POLLRDNORM, 0};
  const int ready = WSAPoll(entries.data(), static_cast<ULONG>(count), timeoutMs);
  for (int i = 0; i < count; ++i) readable[i] = ready > 0 && entries[i].revents != 0;
  return ready;
}

int sendBytes(SocketHandle socket, const void* data, int length) {
  return send(asSocket(socket), static_cast<const char*>(data), length, 0);
}

int receiveBytes(SocketHandle socket, void* buffer, int capacity) {
  return recv(asSocket(socket), static_cast<char*>(buffer), capacity, 0);
}

int sendTo(SocketHandle socket, const void* data, int length, const SocketAddress& to) {
  return sendto(asSocket(socket), static_cast<const char*>(data), length, 0, to.get(), to.length);
}

int receiveFrom(SocketHandle socket, void* buffer, int capacity, SocketAddress* from) {
  int length = sizeof(from->bytes);
  const int count =
      recvfrom(asSocket(socket), static_cast<char*>(buffer), capacity, 0, from->get(), &length);
  from->length = length;
  return count;
}

// Windows sends one message per datagram whatever `segmentation` allows.
int sendBatch(SocketHandle socket, const Datagram* datagrams, int count,
              Segmentation /*segmentation*/) {
  int sent = 0;
  while (sent < count && sendBytes(socket, datagrams[sent].data, datagrams[sent].length) ==
                             datagrams[sent].length) {
    ++sent;
  }
  return sent == 0 && count > 0 ? -1 : sent;
}

int receiveBatch(SocketHandle socket, Datagram* datagrams, int count) {
  int received = 0;
  for (; received < count; ++received) {
    const int length = receiveBytes(socket, datagrams[received].data, datagrams[received].length);
    if (length < 0) break;
    datagrams[received].length = length;
  }
  return received == 0 && count > 0 ? -1 : received;
}

void markOwnTraffic(std::uint32_t /*mark*/, const std::string& /*device*/) {}

std::string keepOnCurrentRoute(SocketHandle socket, const SocketAddress& destination) {
  DWORD index = 0;
  if (GetBestInterfaceEx(const_cast<sockaddr*>(destination.get()), &index) != NO_ERROR) return {};
  if (destination.family() == AF_INET) {
    const DWORD value = htonl(index);  // this option takes the index in network byte order
    setsockopt(asSocket(socket), IPPROTO_IP, IP_UNICAST_IF, reinterpret_cast<const char*>(&value),
               sizeof(value));
  } else {
    setsockopt(asSocket(socket), IPPROTO_IPV6, IPV6_UNICAST_IF,
               reinterpret_cast<const char*>(&index), sizeof(index));
  }
  return std::to_string(index);
}

}  // namespace vortane::net
