#include "service/control/state_reporter.h"

#include <string>

#include "common/log/service_log.h"

namespace vortane {

bool StateReporter::report(ServiceState state, ServiceErrorCode error) {
  const std::lock_guard guard(lock_);
  const ServiceState now = current_.load();
  if (ended_.load() || (state == now && !newReconnectWord(error_, error)) ||
      (now == ServiceState::stopping && state != ServiceState::stoped)) {
    return false;
  }
  publish(state, error);
  return true;
}

bool StateReporter::reword(ServiceErrorCode error) {
  const std::lock_guard guard(lock_);
  if (ended_.load() || current_.load() > ServiceState::starting ||
      !newReconnectWord(error_, error)) {
    return false;
  }
  publish(current_.load(), error);
  return true;
}

void StateReporter::publish(ServiceState state, ServiceErrorCode error) {
  current_.store(state);
  error_ = error;
  if (state == ServiceState::stoped) ended_.store(true);
  std::string line = "state " + std::string(stateName(state));
  if (error != ServiceErrorCode::none) line += ", error " + std::string(errorName(error));
  servicelog::write(line);
  if (pipes::writePipeValue(pipes::kUiPipe, encodeState(state, error), &uiPipe_) == 0) {
    servicelog::write("the host program did not hear it");
  }
}

void StateReporter::reportAgain() const {
  if (pipes::writePipeValue(pipes::kUiPipe, encodeState(current_.load()), nullptr) == 0) {
    servicelog::write("the host program asked for the state but did not hear it");
  }
}

}  // namespace vortane
