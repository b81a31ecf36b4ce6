#include "service/tunnel/rendezvous/rendezvous.h"

#include <cstring>
#include <thread>

#include "common/net/socket_system.h"
#include "common/settings/settings.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/rendezvous/announce_name.h"

namespace vortane {
namespace {

constexpr int kWaits = 10;
constexpr int kWaitMs = 1000;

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
                                const std::uint8_t* nonce, const std::atomic<int>& stopFlag) {
  net::SocketAddress contact;
  for (int wait = 0; wait < kWaits && stopFlag.load() == 0; ++wait) {
    const net::SocketHandle sockets[2] = {data, listener};
    bool readable[2] = {false, false};
    net::pollReadable(sockets, readable, 2, kWaitMs);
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

}  // namespace

int rendezvous(const std::string& name, net::Socket* dataSocket, const std::atomic<int>& stopFlag) {
  AnnounceRecord record{};
  if (!publicAddress6(&record.address)) return 0;
  std::uint16_t nonce = 0;
  fillRandom(reinterpret_cast<std::uint8_t*>(&nonce), sizeof(nonce));
  record.nonce = nonce & 0x7FFFu;

  *dataSocket = net::Socket(net::openSocket(AF_INET6, SOCK_DGRAM));
  net::setNonBlocking(dataSocket->get());
  const net::SocketAddress any = anyAddress6(0);
  bind(static_cast<NativeSocket>(dataSocket->get()), any.get(), any.length);
  record.port = net::localAddress(dataSocket->get()).port();
  net::Socket listener(net::openSocket(AF_INET6, SOCK_STREAM));
  net::setNonBlocking(listener.get());
  const net::SocketAddress samePort = anyAddress6(record.port);
  bind(static_cast<NativeSocket>(listener.get()), samePort.get(), samePort.length);
  listen(static_cast<NativeSocket>(listener.get()), SOMAXCONN);

  std::thread(announce, record, name).detach();
  const auto nonceBytes = encodeAnnounceRecord(record);
  const net::SocketAddress contact =
      awaitContact(dataSocket->get(), listener.get(), nonceBytes.data() + 16, stopFlag);
  listener.close();
  if (contact.length == 0) {
    dataSocket->close();
    return 0;
  }
  connect(static_cast<NativeSocket>(dataSocket->get()), contact.get(), contact.length);
  return 1;
}

}  // namespace vortane
