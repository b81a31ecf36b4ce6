#pragma once

#include "service/control/any_provider.h"

namespace vortane {

// Finds the user's phone on the local network. Browsing is not built yet: start() returns at
// once and no peer is ever found, so a run stays in `discovering`.
class AnyLANProvider final : public AnyProvider {
 public:
  int start(std::string pin) override;
  int stop() override;
};

}  // namespace vortane
