#include "service/tunnel/rendezvous/rendezvous.h"

#include <chrono>
#include <cstring>
#include <string>

#include "common/net/socket_system.h"
#include "common/settings/settings.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/rendezvous/announce_name.h"

namespace vortane {
namespace {

constexpr auto kContactWait = std::chrono::seconds(10);

// The IPv6 address the system uses toward the internet: the local end of a UDP "connection"
// to the public resolver. Nothing is ever received from it.
bool publicAddress6(std::array<std::uint8_t, 16>* address) {
  net::SocketAddress resolver;
  if (!net::parseAddress(settings::resolver6(), 53, &resolver)) return false;
  net::Socket probe(net::openSocket(AF_INET6, SOCK_DGRAM));
  if (!probe.valid() ||
      connect(static_cast<NativeSocket>(probe.get()), resolver.get(), resolver.length) != 0) {
    return false;
  }
  net::sendBytes(probe.get(), "aloha!", 7);
  const net::SocketAddress local = net::localAddress(probe.get());
  if (local.family() != AF_INET6) return false;
  std::memcpy(address->data(), &reinterpret_cast<const sockaddr_in6*>(local.bytes)->sin6_addr, 16);
  return true;
}

net::SocketAddress anyAddress6(std::uint16_t port) {
  net::SocketAddress address;
  net::parseAddress("::", port, &address);
  return address;
}

void announce(AnnounceRecord record, std::string name) {
  const std::string query = announceName(record, name, settings::gatewayDomain());
  // The answer does not matter: the query itself carries the announcement.
  addrinfo* answer = nullptr;
  if (!query.empty() && getaddrinfo(query.c_str(), nullptr, nullptr, &answer) == 0) {
    freeaddrinfo(answer);
  }
}

// Waits for the contact; its address, or an empty address.
net::SocketAddress awaitContact(net::SocketHandle data, net::SocketHandle listener,
                                const std::uint8_t* nonce, const StopEvent& cancelled) {
  net::SocketAddress contact;
  const auto deadline = std::chrono::steady_clock::now() + kContactWait;
  const net::SocketHandle sockets[2] = {data, listener};
  bool readable[2] = {false, false};
  while (net::pollReadableUntil(sockets, readable, 2, deadline, &cancelled) > 0) {
    if (readable[0]) {
      std::uint8_t datagram[16];
      const int length = net::receiveFrom(data, datagram, sizeof(datagram), &contact);
      if (length == 4 && std::memcmp(datagram, nonce, 4) == 0) return contact;
    }
    if (readable[1]) {
      socklen_t length = sizeof(contact.bytes);
      const auto accepted = accept(static_cast<NativeSocket>(listener), contact.get(), &length);
      contact.length = static_cast<int>(length);
      if (static_cast<net::SocketHandle>(accepted) != net::kNoSocket) {
        net::closeSocket(static_cast<net::SocketHandle>(accepted));
        return contact;
      }
    }
  }
  contact.length = 0;
  return contact;
}

Failure noPath(const std::string& why) {
  return failure(ServiceErrorCode::dataPathFailed, "the rendezvous found no data path: " + why);
}

// A non-blocking socket bound to `port` on the wildcard IPv6 address, or why not.
Result<net::Socket> boundSocket(int type, std::uint16_t port) {
  net::Socket socket(net::openSocket(AF_INET6, type));
  const net::SocketAddress any = anyAddress6(port);
  if (!socket.valid() || !net::setNonBlocking(socket.get()) ||
      bind(static_cast<NativeSocket>(socket.get()), any.get(), any.length) != 0) {
    return noPath("no port of our own: " + lastSystemMessage());
  }
  return socket;
}

}  // namespace

Result<net::Socket> rendezvous(const std::string& name, const StopEvent& cancelled,
                               RandomSource& random, ThreadSet& announcements) {
  AnnounceRecord record{};
  if (!publicAddress6(&record.address)) return noPath("no IPv6 address toward the internet");
  std::uint16_t nonce = 0;
  if (!random.fill(reinterpret_cast<std::uint8_t*>(&nonce), sizeof(nonce))) {
    return noPath("the system's random source failed");
  }
  record.nonce = nonce & 0x7FFFu;

  Result<net::Socket> data = boundSocket(SOCK_DGRAM, 0);
  if (!data.ok()) return data;
  record.port = net::localAddress(data.value().get()).port();
  Result<net::Socket> listener = boundSocket(SOCK_STREAM, record.port);
  if (!listener.ok()) return listener;
  if (listen(static_cast<NativeSocket>(listener.value().get()), SOMAXCONN) != 0) {
    return noPath("cannot listen: " + lastSystemMessage());
  }

  const auto nonceBytes = encodeAnnounceRecord(record);
  announcements.start([record, name] { announce(record, name); });
  const net::SocketAddress contact =
      awaitContact(data.value().get(), listener.value().get(), nonceBytes.data() + 16, cancelled);
  if (contact.length == 0) return noPath(cancelled.fired() ? "stopped" : "nobody made contact");
  if (connect(static_cast<NativeSocket>(data.value().get()), contact.get(), contact.length) != 0) {
    return noPath("cannot reach the contact: " + lastSystemMessage());
  }
  return data;
}

}  // namespace vortane
