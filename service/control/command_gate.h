#pragma once

// Where the command pipe's readers hand their values: to the run while it can take them. The
// pipe library detaches its reader threads and never joins them, so they may outlive the run;
// each holds a share of this gate, which main closes before the run goes.

#include <cstdint>
#include <mutex>

#include "service/control/service_run.h"

namespace vortane {

class CommandGate {
 public:
  explicit CommandGate(ServiceRun& run) : run_(&run) {}

  void deliver(std::int32_t value) {
    const std::lock_guard guard(lock_);
    if (run_ != nullptr) run_->onCommand(value);
  }
  // No value reaches the run from now on; one being handed over has been.
  void close() {
    const std::lock_guard guard(lock_);
    run_ = nullptr;
  }

 private:
  std::mutex lock_;
  ServiceRun* run_;
};

}  // namespace vortane
