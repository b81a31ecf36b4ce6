#pragma once

// A thin layer over BSD sockets and Winsock: the same calls on both systems, nothing more.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct sockaddr;

namespace vortane {
class StopEvent;
}

namespace vortane::net {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// A socket address large enough for IPv4 and IPv6 (and what the system returns).
struct SocketAddress {
  alignas(8) unsigned char bytes[128];
  int length = 0;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(bytes); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(bytes); }
  int family() const;
  std::uint16_t port() const;  // host byte order
  std::string text() const;    // the address alone, as inet_ntop writes it
};

// Owns one socket and closes it on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const { return handle_ != kNoSocket; }
  SocketHandle get() const { return handle_; }
  SocketHandle release() { return std::exchange(handle_, kNoSocket); }
  void close();

 private:
  SocketHandle handle_ = kNoSocket;
};

SocketHandle openSocket(int family, int type, int protocol = 0);
void closeSocket(SocketHandle socket);
bool setNonBlocking(SocketHandle socket);
bool setBlocking(SocketHandle socket);
// The calling thread's last socket error (errno, WSAGetLastError).
int lastSocketError();

// A connect on a non-blocking socket: false when it failed at once (not merely under way).
bool beginConnect(SocketHandle socket, const SocketAddress& address);
// Waits until the socket takes data (a connect under way has ended), `deadline` passes or `stop`
// (may be null) fires: 1, 0 at the deadline or the stop, -1 on failure.
int waitWritableUntil(SocketHandle socket, Deadline deadline, const StopEvent* stop);
// The error a connect under way ended with; 0 when it succeeded.
int pendingError(SocketHandle socket);
// Asks for send and receive buffers of `bytes` each, so bursts are queued rather than dropped.
void setBufferSizes(SocketHandle socket, int bytes);

// Keeps a connected socket's datagrams on the interface that reaches `destination` now, even
// after routes change (a tunnel's default routes must not swallow its own data path). The
// interface's name, or empty where it is not known.
std::string keepOnCurrentRoute(SocketHandle socket, const SocketAddress& destination);

// Marks this program's own traffic: every IP socket opened from now on carries `mark` and, when
// `device` is not empty, leaves through that device whatever the routes say. A tunnel that is
// being made again needs both: its leak rules let marked traffic pass, and its routes still
// point into the tunnel that is down. Linux only (SO_MARK, SO_BINDTODEVICE); elsewhere nothing.
void markOwnTraffic(std::uint32_t mark, const std::string& device);

// The address a socket is bound to (its length 0 when it cannot be read).
SocketAddress localAddress(SocketHandle socket);
// The address a connected socket talks to; length 0 when it has none.
SocketAddress peerAddress(SocketHandle socket);

// An IPv4 address given as 4 bytes in network byte order, with a port.
SocketAddress ipv4Address(const std::uint8_t* bytes, std::uint16_t port);
// An IPv6 address given as 16 bytes, with a port; flow information and scope id 0.
SocketAddress ipv6Address(const std::uint8_t* bytes, std::uint16_t port);

// An IPv4 or IPv6 address text and a port; false when the text is neither.
bool parseAddress(const std::string& text, std::uint16_t port, SocketAddress* address);

// True when the last socket call failed only because it would have blocked.
bool lastErrorWouldBlock();

// Waits up to `timeoutMs` for input on the sockets; `readable[i]` tells which. The number of
// readable sockets, 0 on time-out, -1 on failure.
int pollReadable(const SocketHandle* sockets, bool* readable, int count, int timeoutMs);
// The same until input comes, `deadline` passes (none: no limit) or `stop` (may be null) fires:
// one wait on all of them, no slices. 0 at the deadline or the stop.
int pollReadableUntil(const SocketHandle* sockets, bool* readable, int count, Deadline deadline,
                      const StopEvent* stop);

// One send or receive; the byte count or -1. Never raises a signal.
int sendBytes(SocketHandle socket, const void* data, int length);
int receiveBytes(SocketHandle socket, void* buffer, int capacity);
int sendTo(SocketHandle socket, const void* data, int length, const SocketAddress& to);
int receiveFrom(SocketHandle socket, void* buffer, int capacity, SocketAddress* from);

// One datagram of a batch: where its bytes are and how many. A receive reads `length` as the
// capacity and writes back the datagram's length.
struct Datagram {
  void* data = nullptr;
  int length = 0;
};

// Several datagrams on a connected socket with as few system calls as the system allows. The
// number of leading datagrams that went out (or came in) whole, -1 when not even the first
// did; lastErrorWouldBlock() then tells whether it would only have blocked. Never raises a
// signal.
// With `segmentation` allowed, runs of equal-sized datagrams leave as single messages that the
// system cuts (Linux UDP segmentation offload; where a route refuses it, one message per
// datagram); `off` always sends one message per datagram.
enum class Segmentation { allowed, off };
int sendBatch(SocketHandle socket, const Datagram* datagrams, int count,
              Segmentation segmentation = Segmentation::allowed);
int receiveBatch(SocketHandle socket, Datagram* datagrams, int count);

}  // namespace vortane::net
