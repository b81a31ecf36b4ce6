#pragma once

// The native bridge as the user interface sees it: the method channel "vortane/hub" ("query",
// "startup", "shutdown" in; "stateChanged" out; a fifth value of "startup", when it is a bool,
// says whether the local network is shared), the last service state forwarded, and two task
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

#include "common/channel/hub_channel.h"
#include "common/channel/method_channel.h"
#include "common/channel/ui_thread.h"
#include "common/pipes/state_codes.h"
#include "common/threads/thread_set.h"

namespace vortane::bridge {

class VortaneHubPlugin {
 public:
  using Task = std::function<void()>;

  virtual ~VortaneHubPlugin();
  VortaneHubPlugin(const VortaneHubPlugin&) = delete;
  VortaneHubPlugin& operator=(const VortaneHubPlugin&) = delete;

  // On a worker thread. 0 when done, -1 when not; nobody reads it. `shareLocalNetworks`: the
  // user's setting for the run, passed on after the PIN.
  virtual std::int32_t startService(std::int32_t scanType, const std::string& siteId,
                                    const std::string& pin, bool flag, bool shareLocalNetworks) = 0;
  virtual std::int32_t stopService() = 0;

  // From any thread: the UI thread forwards the state if it differs from the last one.
  void setState(ServiceState state, ServiceErrorCode error);
  ServiceState getState() const { return state_.load(); }
  void postBackground(Task task);

 protected:
  VortaneHubPlugin(std::unique_ptr<channels::MethodChannel> channel, channels::UiPoster poster);
  // Runs `body` on a thread of its own, joined by finishBackground (or, once it has ended, by a
  // later launch); replaced by tests that need it to fail.
  virtual void launchWorker(std::function<void()> body);
  // Drops queued background tasks and joins every worker. A derived class calls it first in its
  // destructor, while what its tasks use still exists.
  void finishBackground();
  // finishBackground() has begun: work that may wait long gives up.
  bool closing();

 private:
  void handleMethodCall(const channels::MethodCall& call,
                        std::unique_ptr<channels::MethodResult> result);
  void startup(const channels::EncodableValue& arguments, channels::MethodResult& result);
  // A start or a stop: its own work item like any other, run only while no later one was made.
  void postRequest(Task task);
  void runUiTasks();
  void runBackgroundTasks();
  void forwardState(ServiceState state, ServiceErrorCode error);

  std::unique_ptr<channels::MethodChannel> channel_;
  channels::UiPoster poster_;
  // Written on the UI thread only; read by workers.
  std::atomic<ServiceState> state_{ServiceState::stoped};
  ServiceErrorCode error_ = ServiceErrorCode::none;  // the UI thread's alone
  std::mutex lock_;  // both task queues, and the value below that says when they end
  std::deque<Task> uiTasks_;
  std::deque<Task> backgroundTasks_;
  bool closing_ = false;  // no background task starts any more
  // Every worker runs on a thread of its own (a shutdown must not wait for a start); each is
  // joined once it has ended, and all of them before we go, since every worker uses us.
  ThreadSet workers_;
  // Starts and stops are numbered as the user makes them; their work items run one at a time,
  // so a stop cannot end the service before the start that it overtook has started it.
  std::atomic<std::uint64_t> requests_{0};
  std::mutex requestLock_;
  // Posted UI drains may arrive after us: they hold this weakly and then do nothing.
  std::shared_ptr<VortaneHubPlugin*> self_ = std::make_shared<VortaneHubPlugin*>(this);
};

}  // namespace vortane::bridge
