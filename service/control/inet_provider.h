#pragma once

#include "service/control/any_provider.h"

namespace vortane {

// Finds one of the service's internet gateways. The gateway lookup is not built yet: start()
// gives up at once without a peer.
class AnyINETProvider final : public AnyProvider {
 public:
  int start(std::string pin) override;
  int stop() override;
};

}  // namespace vortane
