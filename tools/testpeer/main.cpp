// The reference peer: the other end of everything the client speaks, for tests and the demo.
// It serves one client at a time on its control port, answers on its data port, and carries
// the tunnel over a TUN device of its own. Every step is printed on standard output.
//
//   vortane-testpeer [--pin P] [--listen ADDR] [--data-port N] [--clock-skew S] ...
// With --announce NAME it announces itself on the local network as a phone would (then it is
// usually started with --gateway 0: phones expect no PIN token). With --protected 1 it speaks
// the protected exchange to clients that open with it, and its announcement says so; a source
// whose exchanges keep failing is refused for the rest of the minute. With --rendezvous-dns ADDR it
// serves DNS on ADDR and answers a client's rendezvous announcement with its contact.

#include <cstdio>
#include <memory>
#include <thread>

#include "common/net/socket_system.h"
#include "service/tunnel/exchange/peer_identity.h"
#include "tools/testpeer/announce_listener.h"
#include "tools/testpeer/announcer.h"
#include "tools/testpeer/failure_limit.h"
#include "tools/testpeer/peer_options.h"
#include "tools/testpeer/peer_session.h"

namespace {

using namespace vortane;

net::Socket bound(const std::string& address, int port, int type) {
  net::SocketAddress local;
  if (!net::parseAddress(address, static_cast<std::uint16_t>(port), &local)) return {};
  net::Socket socket(net::openSocket(local.family(), type));
  const int on = 1;
  setsockopt(static_cast<NativeSocket>(socket.get()), SOL_SOCKET, SO_REUSEADDR,
             reinterpret_cast<const char*>(&on), sizeof(on));
  if (bind(static_cast<NativeSocket>(socket.get()), local.get(), local.length) != 0) return {};
  return socket;
}

}  // namespace

int main(int argc, char** argv) {
  testpeer::PeerOptions options;
  if (!testpeer::parseOptions(argc, argv, &options)) return 2;
  // One PIN for every session the peer serves.
  const Result<PinKeys> keys = PinKeys::fromText(options.pin.c_str());
  if (!keys.ok()) {
    std::fprintf(stderr, "the PIN's digest could not be made: %s\n",
                 keys.failure().message.c_str());
    return 1;
  }
  net::Socket listener = bound(options.listenAddress, options.controlPort, SOCK_STREAM);
  net::Socket data = bound(options.dataHost.empty() ? options.listenAddress : options.dataHost,
                           options.dataPort, SOCK_DGRAM);
  if (!listener.valid() || !data.valid() ||
      listen(static_cast<NativeSocket>(listener.get()), 16) != 0) {
    std::fprintf(stderr, "cannot listen on %s\n", options.listenAddress.c_str());
    return 1;
  }
  net::setNonBlocking(data.get());
  net::setBufferSizes(data.get(), 4 << 20);
  std::printf("listening\n");
  std::fflush(stdout);
  std::unique_ptr<testpeer::AnnounceListener> nameServer;
  if (!options.rendezvousDns.empty()) {
    nameServer = std::make_unique<testpeer::AnnounceListener>(options.rendezvousDns, data.get());
    if (!nameServer->listening()) return 1;
  }
  std::unique_ptr<testpeer::Announcer> announcer;
  if (!options.announce.empty()) {
    announcer = testpeer::Announcer::start(options.announce, options.controlPort,
                                           options.protectedExchange ? kExchangeAnnouncement : "");
    if (!announcer) return 1;
  }
  // The peer's TUN device is made through the same facility as the client's.
  const auto library = AdapterLibrary::bind();
  if (!library.ok()) {
    std::fprintf(stderr, "no TUN devices: %s\n", library.failure().message.c_str());
    return 1;
  }
  const testpeer::PeerSession::AdapterMaker makeAdapter =
      [&library](const AdapterAddresses& addresses) { return library.value()->create(addresses); };
  // As a phone does, a client that comes back replaces the session it lost: once the new one has
  // proved the PIN, the running one ends before the new one is served. A connection that proves
  // nothing (a stranger, or a client's own try that it closed unused) changes nothing.
  std::unique_ptr<testpeer::PeerSession> current;
  std::thread running;
  testpeer::FailureLimit limit;
  for (;;) {
    net::SocketAddress from;
    auto length = static_cast<socklen_t>(sizeof(from.bytes));
    const auto accepted = accept(static_cast<NativeSocket>(listener.get()), from.get(), &length);
    if (static_cast<net::SocketHandle>(accepted) == net::kNoSocket) continue;
    from.length = static_cast<int>(length);
    std::printf("control: connection from %s\n", from.text().c_str());
    std::fflush(stdout);
    net::Socket control(static_cast<net::SocketHandle>(accepted));
    if (!limit.allows(from.text(), testpeer::FailureLimit::Clock::now())) {
      std::printf("control: %s refused: %d failed exchanges within a minute\n", from.text().c_str(),
                  testpeer::FailureLimit::kFailuresPerMinute);
      std::fflush(stdout);
      continue;
    }
    auto next =
        std::make_unique<testpeer::PeerSession>(options, keys.value(), data.get(), makeAdapter);
    const testpeer::Proof proof = next->prove(control.get());
    if (proof == testpeer::Proof::failed) {
      const int failures = limit.noteFailure(from.text(), testpeer::FailureLimit::Clock::now());
      std::printf("control: failed exchange from %s (%d within a minute)\n", from.text().c_str(),
                  failures);
      std::fflush(stdout);
    }
    if (proof != testpeer::Proof::proven) continue;
    if (running.joinable()) {
      current->stop();
      running.join();
    }
    current = std::move(next);
    if (options.once) {
      if (current->serve(std::move(control))) return 0;
      continue;
    }
    running = std::thread([session = current.get(), socket = std::move(control)]() mutable {
      session->serve(std::move(socket));
    });
  }
}
