#pragma once

// Finding the run's peer: the providers that the scan type names, in its order, and the
// fallback timer that asks the internet once when the local network has not answered within
// 5 s. On a network whose peer answered before with the protected exchange, that peer is tried
// at once beside them, and the first to answer is offered. Owns both providers, the timers, the
// memory of networks and every thread they run. Looks only while the run's phase says a peer is
// wanted; a peer found is offered to the session, whose thread sets it up.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/net/socket_os.h"
#include "common/threads/stop_event.h"
#include "service/discovery/inet_provider.h"
#include "service/discovery/lan_provider.h"
#include "service/discovery/oneshot_timer.h"
#include "service/discovery/remembered/peer_book.h"
#include "service/discovery/scan_type.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/session/run_phase.h"
#include "service/tunnel/session/session_host.h"

namespace vortane {

class Discovery {
 public:
  static constexpr std::chrono::milliseconds kFallbackDelay{5000};
  static constexpr std::chrono::milliseconds kQuickConnectLimit{1000};
  // Where a peer goes once a provider has reached it (the session's offer): returns at once.
  using HandOver =
      std::function<bool(net::Socket socket, bool localNetwork, const PeerIdentity& peer)>;

  // `phase` is the run's; it outlives discovery. `site` is the user's choice, which a
  // remembered gateway must have served.
  Discovery(const RunPhase& phase, HandOver handOver, int scanType, const PinKeys& keys,
            std::string site, std::unique_ptr<PeerBook> book = userPeerBook());
  ~Discovery() { shutdown(); }
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Tries the peer this network had before, on a thread of its own, then starts the providers
  // of the scan type (an internet lookup blocks the caller until it has offered a gateway or
  // given up) and arms the fallback timer. The caller makes sure that the scan type names a
  // provider.
  void start();
  // The peer found before did not set up: the providers and the fallback timer start again,
  // as start() begins them, on a thread of discovery's own. Returns at once.
  void searchAgain();
  // The run's first session runs with `peer`: this network's entry names it from now on, if it
  // spoke the protected exchange.
  void remember(const LastPeer& peer);
  // The run's phase once no set-up is in progress.
  Phase settled();
  // One search as a reconnect makes it: each provider of the scan type in turn (the internet
  // after the local network, as the fallback would add it), the local network given its 5 s.
  // Returns once a set-up has ended, nobody answered, or the search was ended.
  void searchOnce();
  // One quick try at a peer reached before (a reconnect's): its control endpoint within a
  // second, offered if it answers (its set-up greets it as its kind and exchange expect).
  // Only while the run looks for its peer again.
  void tryPeerAgain(const net::SocketAddress& control, bool localNetwork, const PeerIdentity& peer);
  // A peer was taken: no provider goes on looking and the fallback is off. From any thread,
  // also a provider's own.
  void endSearch();
  // The run ends: no provider looks any more, now or later; a search in progress gives up.
  // From any thread but a provider's.
  void close();
  // close(), then waits for every thread of the providers and the timer.
  void shutdown();

 private:
  void startProviders();
  void onFallbackTimer();
  void tryRemembered(const LastPeer& peer);
  AnyProvider& provider(ProviderKind kind);
  bool closed() const { return closing_.fired(); }

  const RunPhase& phase_;
  const HandOver handOver_;
  const int scanType_;
  const PinKeys& keys_;
  const std::string site_;
  const std::unique_ptr<PeerBook> book_;
  std::string network_;  // the network's key at the start; set before any thread reads it
  // Fired by close(): every wait of discovery's own ends.
  StopEvent closing_;
  // Fired once a peer was taken: the try of the peer found before gives up.
  StopEvent searchEnded_;
  AnyLANProvider lan_;
  AnyINETProvider inet_;
  OneShotTimer fallback_;
  OneShotTimer earlyTry_;  // fired at once: the remembered peer's connect on a thread of its own
  OneShotTimer restart_;   // fired at once: the providers started again after that peer failed
};

}  // namespace vortane
