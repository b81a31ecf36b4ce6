#include "service/reconnect/reconnect_loop.h"

#include <string>

#include "common/log/service_log.h"

namespace vortane {

ReconnectLoop::ReconnectLoop(SettledState settledState, Search searchOnce, QuickTry quickTry,
                             ReconnectClock& clock, std::uint32_t seed)
    : settledState_(std::move(settledState)),
      searchOnce_(std::move(searchOnce)),
      quickTry_(std::move(quickTry)),
      clock_(clock),
      gate_(seed),
      pace_(seed ^ 0x5bd1e995u) {}

void ReconnectLoop::start() {
  thread_ = std::thread(&ReconnectLoop::run, this);
  if (quickTry_) quickThread_ = std::thread(&ReconnectLoop::runQuickTries, this);
}

void ReconnectLoop::lost() {
  const std::lock_guard guard(lock_);
  gate_.lost(clock_.now());
  pace_.begin(clock_.now());
  wake_.notify_all();
}

void ReconnectLoop::up() {
  const std::lock_guard guard(lock_);
  gate_.up();
  wake_.notify_all();
}

void ReconnectLoop::stop() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
    gate_.over();
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  if (quickThread_.joinable()) quickThread_.join();
}

void ReconnectLoop::setUsable(bool usable) {
  const std::lock_guard guard(lock_);
  gate_.setUsable(usable, clock_.now());
  networkNews();
}

void ReconnectLoop::setAsleep(bool asleep) {
  const std::lock_guard guard(lock_);
  gate_.setAsleep(asleep, clock_.now());
  networkNews();
}

void ReconnectLoop::changed() {
  const std::lock_guard guard(lock_);
  gate_.changed(clock_.now());
  networkNews();
}

void ReconnectLoop::networkNews() {
  // A network that is usable again may have brought the last peer back: it is tried at once.
  if (gate_.open()) pace_.networkMoved(clock_.now());
  wake_.notify_all();
}

void ReconnectLoop::run() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    const auto due = gate_.nextAttempt();
    if (!due || clock_.now() < *due) {
      clock_.waitUntil(lock, wake_, due);
      continue;
    }
    attempt(lock);
  }
}

void ReconnectLoop::runQuickTries() {
  std::unique_lock lock(lock_);
  while (!stopping_) {
    if (!gate_.retrying()) {
      clock_.waitUntil(lock, wake_, std::nullopt);
      continue;
    }
    if (clock_.now() < pace_.due()) {
      clock_.waitUntil(lock, wake_, pace_.due());
      continue;
    }
    pace_.started(clock_.now());
    lock.unlock();
    quickTry_();
    lock.lock();
  }
}

void ReconnectLoop::attempt(std::unique_lock<std::mutex>& lock) {
  gate_.attemptStarted();
  const int number = gate_.attempts();
  lock.unlock();
  Phase phase = settledState_();
  if (phase == Phase::lost) {
    servicelog::write("reconnect attempt " + std::to_string(number));
    searchOnce_();
    phase = settledState_();
  }
  lock.lock();
  if (phase == Phase::up) {
    gate_.up();
  } else if (phase == Phase::lost) {
    gate_.attemptFailed(clock_.now());
  } else {
    // The user's stop, or a run that ended for good.
    gate_.over();
  }
}

}  // namespace vortane
