#include "service/discovery/discovery.h"

#include <string>
#include <vector>

#include "common/log/service_log.h"
#include "common/netinfo/local_networks.h"
#include "service/discovery/peer_connect.h"
#include "service/discovery/remembered/network_key.h"
#include "service/discovery/remembered/peer_entry.h"

namespace vortane {
namespace {

void logFailure(ProviderKind kind, const Status& status) {
  if (status.ok()) return;
  servicelog::write(std::string(kind == ProviderKind::lan ? "the local network" : "the internet") +
                    ": " + status.message());
}

std::string whoIsAt(const net::SocketAddress& control, bool localNetwork) {
  return std::string(localNetwork ? "the phone" : "the gateway") + " at " + control.text() +
         " port " + std::to_string(control.port());
}

}  // namespace

Discovery::Discovery(const RunPhase& phase, HandOver handOver, int scanType, const PinKeys& keys,
                     std::string site, std::unique_ptr<PeerBook> book)
    : phase_(phase),
      handOver_(std::move(handOver)),
      scanType_(scanType),
      keys_(keys),
      site_(std::move(site)),
      book_(std::move(book)),
      lan_([this](net::Socket socket, const PeerIdentity& peer) {
        handOver_(std::move(socket), true, peer);
      }),
      inet_([this](net::Socket socket, const PeerIdentity& peer) {
        handOver_(std::move(socket), false, peer);
      }) {}

AnyProvider& Discovery::provider(ProviderKind kind) {
  if (kind == ProviderKind::lan) return lan_;
  return inet_;
}

void Discovery::start() {
  network_ = networkKey(netinfo::attachedNetworks());
  std::optional<LastPeer> peer;
  if (book_ && !network_.empty()) peer = peerOfEntry(book_->entryFor(network_), site_);
  if (peer && peer->identity.protectedExchange) {
    servicelog::write("this network's peer answered at " + peer->control.text() +
                      " before: trying it beside the search");
    earlyTry_.arm(std::chrono::milliseconds(0), [this, peer = *peer] { tryRemembered(peer); });
  }
  startProviders();
}

void Discovery::searchAgain() {
  // Not on the caller's thread: an internet look-up may take seconds, and the session thread
  // that asks must be free to take what the search finds.
  restart_.arm(std::chrono::milliseconds(0), [this] {
    if (!closed() && phase_.now() == Phase::looking) startProviders();
  });
}

void Discovery::startProviders() {
  // A provider that cannot start leaves the run looking with the others.
  for (const ProviderKind kind : providersForScanType(scanType_)) {
    if (closed() || phase_.now() != Phase::looking) break;
    logFailure(kind, provider(kind).start(keys_));
  }
  if (closed()) return;
  fallback_.arm(kFallbackDelay, [this] { onFallbackTimer(); });
  // A peer taken while they started (the remembered one answers in a millisecond) ended the
  // search before they were under way: they end now.
  if (phase_.now() != Phase::looking) endSearch();
}

void Discovery::tryRemembered(const LastPeer& peer) {
  const auto stopped = [this] { return closed() || phase_.now() != Phase::looking; };
  if (stopped()) return;
  const std::string who = whoIsAt(peer.control, peer.localNetwork);
  Result<net::Socket> socket = connectPeer(peer.control, searchEnded_, kQuickConnectLimit);
  if (!socket.ok()) {
    if (!stopped()) servicelog::write("trying " + who + " first: " + socket.failure().message);
    return;
  }
  if (handOver_(std::move(socket.value()), peer.localNetwork, peer.identity)) {
    servicelog::write("trying " + who + " first: it answers");
  }
}

void Discovery::remember(const LastPeer& peer) {
  // The older exchange greets a gateway with the PIN's token, which can be tested offline: it
  // goes only where the search has just found the peer, never to an address from memory.
  if (!book_ || network_.empty() || !peer.identity.protectedExchange) return;
  // A link-local address is nothing without its interface, which the entry does not keep.
  const std::string address = peer.control.text();
  if (address.size() > 3 && address[0] == 'f' && address[1] == 'e' &&
      std::string("89ab").find(address[2]) != std::string::npos) {
    return;
  }
  if (!book_->keep(network_, peerEntry(peer, site_))) {
    servicelog::write("where this network's peer answered could not be kept");
  }
}

void Discovery::onFallbackTimer() {
  fallback_.cancel();
  if (closed() || phase_.now() != Phase::looking) return;
  // Without a gateway the run goes on looking on the local network.
  logFailure(ProviderKind::inet, inet_.start(keys_));
}

Phase Discovery::settled() {
  return phase_.waitUntil([](Phase phase) { return !settingUp(phase); });
}

void Discovery::searchOnce() {
  std::vector<ProviderKind> kinds = providersForScanType(scanType_);
  if (kinds.size() == 1) kinds.push_back(ProviderKind::inet);  // what the fallback timer adds
  for (const ProviderKind kind : kinds) {
    if (closed() || phase_.now() != Phase::lost) break;
    logFailure(kind, provider(kind).start(keys_));
    if (kind == ProviderKind::lan) {
      const auto limit = RunPhase::Clock::now() + kFallbackDelay;
      if (phase_.waitUntil([](Phase phase) { return phase != Phase::lost; }, limit) ==
          Phase::lost) {
        servicelog::write("the local network: no phone answered within 5 s");
      }
    }
    settled();
  }
}

void Discovery::tryPeerAgain(const net::SocketAddress& control, bool localNetwork,
                             const PeerIdentity& peer) {
  const auto stopped = [this] { return closed() || phase_.now() != Phase::lost; };
  if (stopped()) return;
  const std::string who = whoIsAt(control, localNetwork);
  Result<net::Socket> socket = connectPeer(control, closing_, kQuickConnectLimit);
  if (!socket.ok()) {
    if (!stopped()) servicelog::write("trying " + who + " again: " + socket.failure().message);
    return;
  }
  if (handOver_(std::move(socket.value()), localNetwork, peer)) {
    servicelog::write("trying " + who + " again: it answers");
  }
}

void Discovery::endSearch() {
  fallback_.cancel();
  searchEnded_.fire();
  // A browse that goes on finds phones that the session's claim refuses.
  logFailure(ProviderKind::lan, lan_.stop());
  logFailure(ProviderKind::inet, inet_.stop());
}

void Discovery::close() {
  closing_.fire();
  inet_.close();
  endSearch();
}

void Discovery::shutdown() {
  close();
  // The shots that may arm the fallback first, then the fallback.
  earlyTry_.join();
  restart_.join();
  fallback_.join();
  lan_.join();
}

}  // namespace vortane
