#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "common/net/socket_os.h"
#include "common/threads/stop_event.h"
#include "service/discovery/any_provider.h"
#include "service/tunnel/exchange/peer_identity.h"

namespace vortane {

// Finds one of the service's internet gateways: looks up "gate" + the PIN's region + the
// gateway domain (its addresses, and a TXT record that may announce the protected exchange),
// connects to the first address that accepts on port 9527 and hands the connection over (the
// set-up greets the gateway). start() blocks for all of it, on the caller's thread.
class AnyINETProvider final : public AnyProvider {
 public:
  using HandOver = std::function<void(net::Socket socket, const PeerIdentity& peer)>;

  explicit AnyINETProvider(HandOver handOver) : handOver_(std::move(handOver)) {}

  // Succeeds once a gateway was handed over; fails when none could be reached (or it was
  // stopped), with the reason.
  Status start(const PinKeys& keys) override;
  // A running look-up gives up at once (a name look-up in flight ends first).
  Status stop() override;
  // Stops for good: no later start looks any more.
  void close();

 private:
  // The stop of the look-ups running now; stop() fires it, and later ones get a fresh one.
  std::shared_ptr<StopEvent> currentSearch();

  HandOver handOver_;
  std::mutex lock_;
  std::shared_ptr<StopEvent> search_ = std::make_shared<StopEvent>();  // guarded by lock_
  bool closed_ = false;                                                // guarded by lock_
};

}  // namespace vortane
