#include "service/tunnel/session/engine_state.h"

#include <utility>

namespace vortane {

EngineState& engine() {
  static EngineState state;
  return state;
}

SessionHost& sessionHost() {
  return *engine().start.host;
}

void prepareSession(SessionStart start) {
  engine().start = std::move(start);
}

}  // namespace vortane
