#include "service/tunnel/engine_state.h"

namespace vortane {

EngineState& engine() {
  static EngineState state;
  return state;
}

}  // namespace vortane
