#include "service/control/network_gate.h"

namespace vortane {

void NetworkGate::setUsable(bool usable) {
  const std::lock_guard guard(lock_);
  usable_ = usable;
  wake_.notify_all();
}

void NetworkGate::setAsleep(bool asleep) {
  const std::lock_guard guard(lock_);
  asleep_ = asleep;
  wake_.notify_all();
}

void NetworkGate::changed() {
  const std::lock_guard guard(lock_);
  ++changes_;
  wake_.notify_all();
}

bool NetworkGate::open() const {
  const std::lock_guard guard(lock_);
  return openLocked();
}

void NetworkGate::waitForAttempt(std::chrono::milliseconds delay) {
  std::unique_lock guard(lock_);
  const std::uint64_t seen = changes_;
  const bool woken = openLocked() && wake_.wait_for(guard, delay, [&] {
    return changes_ != seen || !openLocked();
  });
  if (woken || !openLocked()) {
    // A change with the network there, or the network's return after time without one (which
    // does not count): either is worth an attempt at once.
    wake_.wait(guard, [this] { return openLocked(); });
  }
}

}  // namespace vortane
