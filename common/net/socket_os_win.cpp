#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "common/net/socket_os.h"
#include "common/threads/stop_event.h"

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

namespace {

DWORD waitMs(Deadline deadline) {
  const int ms = millisecondsUntil(deadline);
  return ms < 0 ? INFINITE : static_cast<DWORD>(ms);
}

// Waits for `what` on each socket, or the stop, through events: WSAPoll cannot wait on an event
// beside its sockets. The association with the events ends before it returns, and a stream socket
// (which the callers use blocking) is made blocking again; a datagram socket stays non-blocking.
// The index of the first socket that woke it; -1 at the deadline or the stop; -2 on failure.
int waitOnEvents(const SocketHandle* sockets, int count, long what, Deadline deadline,
                 const StopEvent* stop) {
  std::vector<HANDLE> events;
  for (int i = 0; i < count; ++i) {
    const WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) break;
    events.push_back(event);
    WSAEventSelect(asSocket(sockets[i]), event, what);
  }
  const int made = static_cast<int>(events.size());
  if (stop != nullptr) events.push_back(reinterpret_cast<HANDLE>(stop->handle()));
  int result = -2;
  if (made == count && !(stop != nullptr && stop->fired())) {
    const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(),
                                              FALSE, waitMs(deadline));
    if (woke == WAIT_TIMEOUT) {
      result = -1;
    } else if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + events.size()) {
      const int index = static_cast<int>(woke - WAIT_OBJECT_0);
      result = index < count ? index : -1;
    }
  } else if (made == count) {
    result = -1;
  }
  for (int i = 0; i < made; ++i) {
    WSAEventSelect(asSocket(sockets[i]), nullptr, 0);
    WSACloseEvent(events[static_cast<std::size_t>(i)]);
    int type = 0;
    int size = sizeof(type);
    if (getsockopt(asSocket(sockets[i]), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                   &size) == 0 &&
        type == SOCK_STREAM) {
      setBlocking(sockets[i]);
    }
  }
  return result;
}

}  // namespace

int waitWritableUntil(SocketHandle socket, Deadline deadline, const StopEvent* stop) {
  // A connect that ended, well or not, signals FD_CONNECT; its outcome is the socket's error.
  const int woke = waitOnEvents(&socket, 1, FD_CONNECT | FD_WRITE, deadline, stop);
  return woke == -2 ? -1 : woke == 0 ? 1 : 0;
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

int pollReadableUntil(const SocketHandle* sockets, bool* readable, int count, Deadline deadline,
                      const StopEvent* stop) {
  for (int i = 0; i < count; ++i) readable[i] = false;
  const int woke = waitOnEvents(sockets, count, FD_READ | FD_ACCEPT | FD_CLOSE, deadline, stop);
  if (woke == -2) return -1;
  if (woke == -1) return 0;
  // Which have input now, the one that woke us among them.
  const int ready = pollReadable(sockets, readable, count, 0);
  if (ready > 0) return ready;
  readable[woke] = true;
  return 1;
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
