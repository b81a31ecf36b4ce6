#pragma once

// How the run publishes its state: a change is stored, logged and written to the UI pipe as one
// message, in the order of the changes, from any thread. The same state again is news only
// while reconnecting, when its word for the user changes (lost, still trying, sign in). Once
// `stopping` is reported only `stoped` may follow, and after `stoped` nothing: a thread still
// winding down cannot tell the host program of a state the run has left.

#include <atomic>
#include <mutex>

#include "common/pipes/pipes.h"
#include "common/pipes/state_codes.h"

namespace vortane {

class StateReporter {
 public:
  // True when the change was published (the pipe write itself may fail: the host program may
  // not be listening, and the next report tries again).
  bool report(ServiceState state, ServiceErrorCode error);
  ServiceState current() const { return current_.load(); }
  // `stoped` has been reported: the run is over.
  bool ended() const { return ended_.load(); }
  // While reconnecting (a state before `started` with a reconnecting error): the same state with
  // a new word for the user. True when published.
  bool reword(ServiceErrorCode error);
  // The host program asked again: the state alone, on a connection of its own.
  void reportAgain() const;

 private:
  // Stores, logs and writes one report; under the lock.
  void publish(ServiceState state, ServiceErrorCode error);

  std::mutex lock_;  // the compare, store and write of one report
  std::atomic<ServiceState> current_{ServiceState::stoped};
  ServiceErrorCode error_ = ServiceErrorCode::none;  // of the last report published
  std::atomic<bool> ended_{false};
  pipes::PipeConnection uiPipe_;  // the kept connection of the reports
};

}  // namespace vortane
