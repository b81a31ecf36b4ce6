#include "service/discovery/oneshot_timer.h"

#include <utility>

namespace vortane {

void OneShotTimer::arm(std::chrono::milliseconds delay, std::function<void()> callback) {
  auto shot = std::make_shared<Shot>();
  std::shared_ptr<Shot> previous;
  {
    const std::lock_guard lock(mutex_);
    previous = std::exchange(shot_, shot);
  }
  cancelShot(previous.get());
  threads_.start([shot = std::move(shot), delay, callback = std::move(callback)]() mutable {
    run(std::move(shot), delay, std::move(callback));
  });
}

bool OneShotTimer::cancel() {
  std::shared_ptr<Shot> shot;
  {
    const std::lock_guard lock(mutex_);
    shot = std::exchange(shot_, nullptr);
  }
  return cancelShot(shot.get());
}

void OneShotTimer::join() {
  cancel();
  threads_.joinAll();
}

bool OneShotTimer::cancelShot(Shot* shot) {
  if (shot == nullptr) return false;
  const std::lock_guard lock(shot->mutex);
  shot->cancelled = true;
  shot->wake.notify_all();
  return true;
}

bool OneShotTimer::armed() const {
  const std::lock_guard lock(mutex_);
  return shot_ != nullptr;
}

void OneShotTimer::run(std::shared_ptr<Shot> shot, std::chrono::milliseconds delay,
                       std::function<void()> callback) {
  {
    std::unique_lock lock(shot->mutex);
    if (shot->wake.wait_for(lock, delay, [&] { return shot->cancelled; })) return;
  }
  callback();
}

}  // namespace vortane
