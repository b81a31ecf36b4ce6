#pragma once

// The native bridge as the user interface sees it: the method channel "vortane/hub" ("query",
// "startup", "shutdown" in; "stateChanged" out), the last service state forwarded, and two task
// queues under one lock. UI tasks run on the UI thread, reached through the poster; every
// background post runs on a worker thread of its own, so two may run at once. Derived classes
// say what starting and stopping the service means.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/channel/hub_channel.h"
#include "common/channel/method_channel.h"
#include "common/channel/ui_thread.h"
#include "common/pipes/state_codes.h"

namespace vortane::bridge {

class VortaneHubPlugin {
 public:
  using Task = std::function<void()>;

  virtual ~VortaneHubPlugin();
  VortaneHubPlugin(const VortaneHubPlugin&) = delete;
  VortaneHubPlugin& operator=(const VortaneHubPlugin&) = delete;

  // On a worker thread. 0 when done, -1 when not; nobody reads it.
  virtual std::int32_t startService(std::int32_t scanType, const std::string& siteId,
                                    const std::string& pin, bool flag) = 0;
  virtual std::int32_t stopService() = 0;

  // From any thread: the UI thread forwards the state if it differs from the last one.
  void setState(ServiceState state, ServiceErrorCode error);
  ServiceState getState() const { return state_.load(); }
  void postBackground(Task task);

 protected:
  VortaneHubPlugin(std::unique_ptr<channels::MethodChannel> channel, channels::UiPoster poster);
  // Starts one worker thread; replaced by tests that need it to fail.
  virtual void launchWorker(std::function<void()> body);
  // Drops queued background tasks and waits for the running ones. A derived class calls it
  // first in its destructor, while what its tasks use still exists.
  void finishBackground();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void handleMethodCall(const channels::MethodCall& call,
                        std::unique_ptr<channels::MethodResult> result);
  void startup(const channels::EncodableValue& arguments, channels::MethodResult& result);
  void runUiTasks();
  void runBackgroundTasks();
  void forwardState(ServiceState state, ServiceErrorCode error);

  std::unique_ptr<channels::MethodChannel> channel_;
  channels::UiPoster poster_;
  // Written on the UI thread only; read by workers.
  std::atomic<ServiceState> state_{ServiceState::stoped};
  std::mutex lock_;  // both task queues, nothing else
  std::deque<Task> uiTasks_;
  std::deque<Task> backgroundTasks_;
  bool closing_ = false;  // under lock_: no background task starts any more
  std::mutex workersLock_;
  std::vector<Worker> workers_;
  // Posted UI drains hold this weakly, so a drain that arrives after us does nothing.
  std::shared_ptr<VortaneHubPlugin*> self_ = std::make_shared<VortaneHubPlugin*>(this);
};

}  // namespace vortane::bridge
