#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/net/socket_os.h"
#include "service/discovery/any_provider.h"

namespace vortane {

// Finds one of the service's internet gateways: looks up "gate" + the PIN's region + the
// gateway domain, connects to the first address that accepts on port 9527, sends the PIN
// token and hands the connection over. start() blocks for all of it, on the caller's thread.
class AnyINETProvider final : public AnyProvider {
 public:
  using HandOver = std::function<void(net::Socket socket)>;

  explicit AnyINETProvider(HandOver handOver) : handOver_(std::move(handOver)) {}

  // Succeeds once a gateway was handed over; fails when none could be reached (or it was
  // stopped), with the reason.
  Status start(const PinKeys& keys) override;
  // A running look-up gives up at its next step (a name look-up in flight ends first).
  Status stop() override;
  // Stops for good: no later start looks any more.
  void close();

 private:
  HandOver handOver_;
  std::atomic<std::uint64_t> stops_{0};
  std::atomic<bool> closed_{false};
};

}  // namespace vortane
