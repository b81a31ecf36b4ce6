#pragma once

// The UI thread of the bridge's tests: tasks posted from any thread wait here until the test's
// own thread runs them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "common/channel/ui_thread.h"

namespace vortane::testing_support {

class ManualUiLoop {
 public:
  channels::UiPoster poster() {
    return [this](channels::UiTask task) { post(std::move(task)); };
  }

  void post(channels::UiTask task) {
    {
      const std::lock_guard guard(lock_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  // Runs tasks on the calling thread until `done()` holds (true) or the time is up (false).
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      runPending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // Also looks again now and then: `done` may turn on other threads without a post.
      std::unique_lock guard(lock_);
      posted_.wait_until(guard, std::min(deadline, std::chrono::steady_clock::now() + kRecheck),
                         [this] { return !tasks_.empty(); });
    }
  }

  // Runs whatever arrives during `period`.
  void runFor(std::chrono::milliseconds period) {
    runUntil([] { return false; }, period);
  }

 private:
  static constexpr std::chrono::milliseconds kRecheck{10};

  void runPending() {
    std::unique_lock guard(lock_);
    while (!tasks_.empty()) {
      channels::UiTask task = std::move(tasks_.front());
      tasks_.pop_front();
      guard.unlock();
      task();
      guard.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable posted_;
  std::deque<channels::UiTask> tasks_;
};

}  // namespace vortane::testing_support
