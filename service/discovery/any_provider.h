#pragma once

#include <string>

namespace vortane {

// A way of finding a peer. The first provider that reaches one hands its connection to the
// session set-up.
class AnyProvider {
 public:
  virtual ~AnyProvider() = default;
  // Begins looking; 0 when started (or a peer was handed over), -1 otherwise. Nobody acts on
  // the result.
  virtual int start(std::string pin) = 0;
  // Stops looking; 0 or -1.
  virtual int stop() = 0;
};

}  // namespace vortane
