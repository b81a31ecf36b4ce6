#pragma once

#include <string>

#include "common/result/result.h"

namespace vortane {

// A way of finding a peer. The first provider that reaches one hands its connection over.
class AnyProvider {
 public:
  virtual ~AnyProvider() = default;
  // Begins looking (each call gets its own copy of the PIN). A failure says why the provider
  // could not look or found nobody; the run goes on looking with the others.
  virtual Status start(std::string pin) = 0;
  // Stops looking.
  virtual Status stop() = 0;
};

}  // namespace vortane
