#pragma once

#include "common/result/result.h"
#include "service/tunnel/crypto/pin_keys.h"

namespace vortane {

// A way of finding a peer. The first provider that reaches one hands its connection over.
class AnyProvider {
 public:
  virtual ~AnyProvider() = default;
  // Begins looking with what the PIN gives (the run's own keys, read in place). A failure says
  // why the provider could not look or found nobody; the run goes on looking with the others.
  virtual Status start(const PinKeys& keys) = 0;
  // Stops looking.
  virtual Status stop() = 0;
};

}  // namespace vortane
