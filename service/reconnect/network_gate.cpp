/*
 * Holds the reconnect state as a few flags and one due time. A loss makes an attempt due,
 * attemptStarted takes it off, and attemptFailed or up decides what follows. Closing the gate
 * leaves due_ alone; nextAttempt merely hides it until the gate opens.
 */
#include "service/reconnect/network_gate.h"

#include <algorithm>

#include "service/reconnect/reconnect_schedule.h"

namespace vortane {

void NetworkGate::lost(Time now) {
  if (over_) return;
  wanted_ = true;
  waiting_ = true;
  attempts_ = 0;
  due_ = now;
}

void NetworkGate::attemptStarted() {
  waiting_ = false;
  ++attempts_;
}

void NetworkGate::attemptFailed(Time now) {
  // A failure reported after the run ended or a session came up schedules nothing.
  if (over_ || !wanted_) return;
  waiting_ = true;
  // attempts_ already counts the attempt that just failed.
  due_ = now + reconnectDelay(attempts_, random_);
}

void NetworkGate::up() {
  wanted_ = false;
  waiting_ = false;
}

void NetworkGate::over() {
  over_ = true;
  wanted_ = false;
  waiting_ = false;
}

void NetworkGate::dueNow(Time now) {
  // This only brings an attempt forward: one due in 30 s becomes due now, one already overdue
  // keeps its time.
  if (waiting_) due_ = std::min(due_, now);
}

void NetworkGate::setUsable(bool usable, Time now) {
  const bool wasOpen = open();
  usable_ = usable;
  // The network's return after time without one (which does not count): worth an attempt.
  if (!wasOpen && open()) dueNow(now);
}

void NetworkGate::setAsleep(bool asleep, Time now) {
  const bool wasOpen = open();
  asleep_ = asleep;
  // Waking without a usable network does not open the gate; setUsable does so later.
  if (!wasOpen && open()) dueNow(now);
}

void NetworkGate::changed(Time now) {
  if (open()) dueNow(now);
}

std::optional<NetworkGate::Time> NetworkGate::nextAttempt() const {
  if (over_ || !waiting_ || !open()) return std::nullopt;
  return due_;
}

}  // namespace vortane
