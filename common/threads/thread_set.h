#pragma once

// The threads one owner starts, each on a task of its own: threads that have ended are joined
// when the next one starts, and joinAll() waits for every one. Safe to use from any thread, but
// joinAll() never from one of its own threads.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vortane {

class ThreadSet {
 public:
  void start(std::function<void()> task) {
    joinEnded(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Made under the lock, so that a joinAll() running meanwhile cannot miss it.
    const std::lock_guard guard(lock_);
    std::thread thread([task = std::move(task), done] {
      task();
      done->store(true);
    });
    running_.push_back({std::move(thread), std::move(done)});
  }

  void joinAll() { joinEnded(true); }

  ThreadSet() = default;
  ThreadSet(const ThreadSet&) = delete;
  ThreadSet& operator=(const ThreadSet&) = delete;
  ~ThreadSet() { joinAll(); }

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void joinEnded(bool all) {
    std::vector<Running> ended;
    {
      const std::lock_guard guard(lock_);
      for (auto running = running_.begin(); running != running_.end();) {
        if (all || running->done->load()) {
          ended.push_back(std::move(*running));
          running = running_.erase(running);
        } else {
          ++running;
        }
      }
    }
    for (Running& running : ended) running.thread.join();
  }

  std::mutex lock_;
  std::vector<Running> running_;
};

}  // namespace vortane
