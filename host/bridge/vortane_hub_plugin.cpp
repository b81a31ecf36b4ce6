#include "host/bridge/vortane_hub_plugin.h"

#include <exception>
#include <utility>

namespace vortane::bridge {
namespace {

constexpr const char* kCallFailed = "100";
constexpr const char* kBadArguments = "bad variant access";

// The arguments of "startup" in their four places, when they have exactly that shape.
struct StartupArguments {
  std::int32_t scanType;
  std::string siteId;
  std::string pin;
  bool flag;
  bool shareLocalNetworks;
};

bool readStartup(const channels::EncodableValue& arguments, StartupArguments* out) {
  const auto* list = std::get_if<channels::EncodableList>(&arguments);
  if (list == nullptr || list->size() < 4) return false;
  const auto* scanType = std::get_if<std::int32_t>(&(*list)[0]);
  const auto* siteId = std::get_if<std::string>(&(*list)[1]);
  const auto* pin = std::get_if<std::string>(&(*list)[2]);
  const auto* flag = std::get_if<bool>(&(*list)[3]);
  if (scanType == nullptr || siteId == nullptr || pin == nullptr || flag == nullptr) return false;
  // Older windows send four; anything but a bool in fifth place shares nothing.
  const bool* share = list->size() > 4 ? std::get_if<bool>(&(*list)[4]) : nullptr;
  *out = {*scanType, *siteId, *pin, *flag, share != nullptr && *share};
  return true;
}

}  // namespace

VortaneHubPlugin::VortaneHubPlugin(std::unique_ptr<channels::MethodChannel> channel,
                                   channels::UiPoster poster)
    : channel_(std::move(channel)), poster_(std::move(poster)) {
  channel_->setMethodCallHandler(
      [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
        handleMethodCall(call, std::move(result));
      });
}

VortaneHubPlugin::~VortaneHubPlugin() {
  finishBackground();
  channel_->setMethodCallHandler(nullptr);
  const std::lock_guard guard(lock_);
  uiTasks_.clear();  // destroyed without running
}

void VortaneHubPlugin::handleMethodCall(const channels::MethodCall& call,
                                        std::unique_ptr<channels::MethodResult> result) {
  try {
    if (call.method == "query") {
      channel_->invokeMethod("stateChanged", channels::EncodableValue(encodeState(state_.load())));
      result->success(channels::EncodableValue(std::int32_t{0}));
    } else if (call.method == "startup") {
      startup(call.arguments, *result);
    } else if (call.method == "shutdown") {
      postRequest([this] { stopService(); });
      result->success(channels::EncodableValue(std::int32_t{0}));
    } else {
      result->notImplemented();
    }
  } catch (const std::exception& failure) {
    result->error(kCallFailed, failure.what(), channels::EncodableValue());
  }
}

void VortaneHubPlugin::startup(const channels::EncodableValue& arguments,
                               channels::MethodResult& result) {
  StartupArguments start;
  if (!readStartup(arguments, &start)) {
    result.error(kCallFailed, kBadArguments, channels::EncodableValue());
    return;
  }
  postRequest([this, start] {
    startService(start.scanType, start.siteId, start.pin, start.flag, start.shareLocalNetworks);
  });
  result.success(channels::EncodableValue(std::int32_t{0}));
}

void VortaneHubPlugin::setState(ServiceState state, ServiceErrorCode error) {
  {
    const std::lock_guard guard(lock_);
    uiTasks_.push_back([this, state, error] { forwardState(state, error); });
  }
  std::weak_ptr<VortaneHubPlugin*> self = self_;
  poster_([self] {
    if (const auto live = self.lock()) (*live)->runUiTasks();
  });
}

void VortaneHubPlugin::forwardState(ServiceState state, ServiceErrorCode error) {
  if (state == state_.load() && !newReconnectWord(error_, error)) return;
  state_.store(state);
  error_ = error;
  channel_->invokeMethod("stateChanged", channels::EncodableValue(encodeState(state, error)));
}

void VortaneHubPlugin::runUiTasks() {
  std::unique_lock guard(lock_);
  while (!uiTasks_.empty()) {
    Task task = std::move(uiTasks_.front());
    uiTasks_.pop_front();
    guard.unlock();
    task();
    guard.lock();
  }
}

void VortaneHubPlugin::postBackground(Task task) {
  {
    const std::lock_guard guard(lock_);
    if (closing_) return;
    backgroundTasks_.push_back(std::move(task));
  }
  launchWorker([this] { runBackgroundTasks(); });
}

void VortaneHubPlugin::postRequest(Task task) {
  const std::uint64_t ticket = ++requests_;
  postBackground([this, ticket, task = std::move(task)] {
    const std::lock_guard guard(requestLock_);
    // A later start or stop says what the user wants now; this one would only undo it.
    if (ticket == requests_.load()) task();
  });
}

void VortaneHubPlugin::runBackgroundTasks() {
  std::unique_lock guard(lock_);
  while (!backgroundTasks_.empty() && !closing_) {
    Task task = std::move(backgroundTasks_.front());
    backgroundTasks_.pop_front();
    guard.unlock();
    task();
    guard.lock();
  }
}

void VortaneHubPlugin::launchWorker(std::function<void()> body) {
  workers_.start(std::move(body));
}

bool VortaneHubPlugin::closing() {
  const std::lock_guard guard(lock_);
  return closing_;
}

void VortaneHubPlugin::finishBackground() {
  {
    const std::lock_guard guard(lock_);
    closing_ = true;
    backgroundTasks_.clear();
  }
  workers_.joinAll();
}

}  // namespace vortane::bridge
