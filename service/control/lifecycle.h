#pragma once

#include <cstdint>
#include <string>

#include "common/pipes/state_codes.h"

namespace vortane {

// Publishes a state change on the UI pipe: at most one message per change, in the order of
// the changes, from any thread. A report of `stoped` ends the process with exit code 0.
void reportState(ServiceState state, ServiceErrorCode error = ServiceErrorCode::none);
ServiceState currentState();

// Stores the run's arguments, reports `discovering` and starts the providers of the scan
// type (an unknown scan type ends the run). 0, or -1 when a run was already started.
int startDiscovery(int scanType, const std::string& siteId, const std::string& pin, bool flag);

// The one tick of the fallback timer: the internet lookup, if still discovering.
void onFallbackTimer();

// What the service does with a value from its command pipe: 0 stops it, anything else asks
// for the state again.
void onCommand(std::int32_t value, void* context);

// Ends discovery or the tunnel according to the state noted before `stopping`.
void stopDiscoveryOrSession(ServiceState notedState);

// Runs after the command server has returned; reports `stopping` and ends the process.
[[noreturn]] void runStopSequence();

}  // namespace vortane
