/*
 * Speaks D-Bus over a Unix socket without a D-Bus library. connect finds the address, opens the
 * socket and signs in. After that receive gathers bytes in incoming_, frame cuts them into
 * messages in ready_, and next hands those out oldest first. skipping_ carries the unread rest of
 * an oversized message from one read to the next. Messages already framed can still be taken after
 * receive has returned false.
 */
#include "service/netwatch/system_bus_linux.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vortane::netwatch {
namespace {

constexpr const char* kStandardAddress = "unix:path=/run/dbus/system_bus_socket";
// Nothing the watch hears is larger: a bigger message is read past, not kept.
constexpr std::size_t kLargestKept = 64 * 1024;
// This limits each single send or recv of the sign-in, and later sends too, as the socket option
// stays set.
constexpr int kSignInSeconds = 5;

// The first "unix:" address of the list that names a socket.
bool socketAddress(const std::string& list, sockaddr_un* address, socklen_t* length) {
  std::size_t start = 0;
  while (start <= list.size()) {
    // Without a further ';' find gives npos, which min turns into the list's end; start then
    // passes the size and the loop ends.
    const std::size_t end = std::min(list.find(';', start), list.size());
    const std::string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.rfind("unix:", 0) != 0) continue;
    for (const char* key : {"path=", "abstract="}) {
      const std::size_t at = entry.find(key, 5);
      // The key must follow ':' or ',' so that the tail of a longer key is not taken for it.
      if (at == std::string::npos || (entry[at - 1] != ':' && entry[at - 1] != ',')) continue;
      const std::size_t from = at + std::strlen(key);
      const std::string name = entry.substr(from, entry.find(',', from) - from);
      const bool abstract = key[0] == 'a';
      // With Linux's 108-byte sun_path, a path may have up to 107 bytes and an abstract name up to
      // 106.
      if (name.empty() || name.size() + (abstract ? 1 : 0) >= sizeof(address->sun_path)) continue;
      *address = {};
      address->sun_family = AF_UNIX;
      // An abstract name starts one byte in, behind the zero left by clearing the address.
      std::memcpy(address->sun_path + (abstract ? 1 : 0), name.data(), name.size());
      // A path counts its ending zero; an abstract name its leading one.
      *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
      return true;
    }
  }
  return false;
}

bool sendAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which would by
    // default end the process. A send may take only part of the data, hence the loop.
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The bus's answer to the sign-in, up to its line end.
std::string answerLine(int fd) {
  std::string line;
  char c = 0;
  while (line.size() < 512) {
    // Reading byte by byte leaves whatever follows the line in the socket. A line without its end
    // after 512 bytes counts as no answer.
    const ssize_t got = ::recv(fd, &c, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    line += c;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line;
  }
  return {};
}

// The EXTERNAL mechanism: the bus takes our user from the socket and we name the same one.
bool signIn(int fd) {
  char uid[32];
  std::snprintf(uid, sizeof(uid), "%u", static_cast<unsigned>(::getuid()));
  // The protocol wants a zero byte first, so the length is given; a plain C string would end
  // there.
  std::string request("\0AUTH EXTERNAL ", 15);
  for (const char* c = uid; *c != '\0'; ++c) {
    char hex[3];
    // The user id goes out as the hex of its decimal digits: 1000 becomes 31303030.
    std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(*c));
    request += hex;
  }
  request += "\r\n";
  if (!sendAll(fd, request.data(), request.size())) return false;
  if (answerLine(fd).rfind("OK ", 0) != 0) return false;
  // After BEGIN the stream carries binary messages instead of text lines.
  return sendAll(fd, "BEGIN\r\n", 7);
}

}  // namespace

std::unique_ptr<SystemBus> SystemBus::connect(std::string* error) {
  // secure_getenv gives null in a process running with raised privileges, such as a set-user-ID
  // one, and the standard address is used then.
  const char* configured = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  sockaddr_un address{};
  socklen_t length = 0;
  if (!socketAddress(configured != nullptr ? configured : kStandardAddress, &address, &length)) {
    *error = "no socket in the system bus's address";
    return nullptr;
  }
  net::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid() ||
      ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  // A bus that does not answer must not hold the service up.
  const timeval limit{kSignInSeconds, 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  if (!signIn(socket.get())) {
    *error = "the system bus refused us";
    return nullptr;
  }
  // The constructor is private, so make_unique could not reach it.
  return std::unique_ptr<SystemBus>(new SystemBus(std::move(socket)));
}

bool SystemBus::send(const std::vector<std::uint8_t>& message) {
  return sendAll(socket_.get(), message.data(), message.size());
}

bool SystemBus::receive(std::string* error) {
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(socket_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // An empty socket is the normal way out of this loop.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got <= 0) {
      *error = got == 0 ? "it closed the connection" : std::strerror(errno);
      return false;
    }
    std::size_t kept = static_cast<std::size_t>(got);
    // The rest of an oversized message goes first: with 5000 bytes to skip and 4096 read, none are
    // kept and 904 remain.
    const std::size_t skipped = std::min(skipping_, kept);
    skipping_ -= skipped;
    incoming_.insert(incoming_.end(), buffer + skipped, buffer + kept);
    if (!frame(error)) return false;
  }
}

// Cuts whole messages off the bytes read.
bool SystemBus::frame(std::string* error) {
  // While bytes remain to be skipped incoming_ is empty, so there is nothing to cut.
  while (skipping_ == 0) {
    const auto length = busMessageLength(incoming_.data(), incoming_.size());
    if (!length) {
      *error = "it sent what is no message";
      return false;
    }
    // A length of zero means waiting for more bytes.
    if (*length == 0) return true;
    if (*length > kLargestKept) {
      const std::size_t dropped = std::min(*length, incoming_.size());
      // For a message of 100000 bytes with 4096 here, those are erased and 95904 are left to skip.
      skipping_ = *length - dropped;
      incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<long>(dropped));
      continue;
    }
    if (incoming_.size() < *length) return true;
    // A message that does not parse is dropped, but its bytes are still erased below, so the next
    // one starts at the right place.
    if (auto message = parseBusMessage(incoming_.data(), *length)) {
      ready_.push_back(std::move(*message));
    }
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<long>(*length));
  }
  return true;
}

std::optional<BusMessage> SystemBus::next() {
  if (ready_.empty()) return std::nullopt;
  BusMessage message = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return message;
}

}  // namespace vortane::netwatch
