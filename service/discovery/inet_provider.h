#pragma once

#include "service/discovery/any_provider.h"

namespace vortane {

// Finds one of the service's internet gateways: looks up "gate" + the PIN's region + the
// gateway domain, connects to the first address that accepts on port 9527, sends the PIN
// token and hands the connection to the session set-up. start() blocks for all of it.
class AnyINETProvider final : public AnyProvider {
 public:
  // 0 when a gateway was handed over, -1 when none could be reached.
  int start(std::string pin) override;
  // A running look-up is not interrupted.
  int stop() override;
};

}  // namespace vortane
