#include "service/tunnel/session/data_path.h"

#include <mutex>

#include "common/log/service_log.h"
#include "service/tunnel/firewall/leak_plan.h"
#include "service/tunnel/session/engine_state.h"

namespace vortane {

DataPathFacts dataPathFacts() {
  EngineState& state = engine();
  const std::lock_guard lock(state.pathLock);
  return {state.underlay, state.sessionLocal};
}

void followUnderlay(const std::string& device) {
  EngineState& state = engine();
  const std::lock_guard lock(state.pathLock);
  if (state.underlay.empty() || device.empty() || device == state.underlay) return;
  servicelog::write("the network's way out moved from " + state.underlay + " to " + device);
  state.underlay = device;
  // While the tunnel is held, set-ups already leave by the marks: move them along.
  if (state.reconnecting) net::markOwnTraffic(firewall::kOwnTrafficMark, device);
}

void noteUnderlay(const std::string& device) {
  EngineState& state = engine();
  const std::lock_guard lock(state.pathLock);
  if (state.underlay.empty()) state.underlay = device;
}

void noteSessionLocal(const net::SocketAddress& local) {
  EngineState& state = engine();
  const std::lock_guard lock(state.pathLock);
  state.sessionLocal = local;
}

}  // namespace vortane
