#include "common/channel/method_channel.h"

namespace vortane::channels {

void MethodResultFunctions::success(const EncodableValue& value) {
  if (onSuccess_) onSuccess_(value);
}

void MethodResultFunctions::error(const std::string& code, const std::string& message,
                                  const EncodableValue& details) {
  if (onError_) onError_(code, message, details);
}

void MethodResultFunctions::notImplemented() {
  if (onNotImplemented_) onNotImplemented_();
}

ChannelMessenger::ChannelMessenger(UiPoster poster) : poster_(std::move(poster)) {}

void ChannelMessenger::setHandler(ChannelSide side, const std::string& channel,
                                  MethodCallHandler handler) {
  if (handler) {
    (*handlers_)[{side, channel}] = std::move(handler);
  } else {
    handlers_->erase({side, channel});
  }
}

void ChannelMessenger::send(ChannelSide to, const std::string& channel, MethodCall call,
                            std::unique_ptr<MethodResult> result) {
  // The task holds the handlers only weakly: a messenger that is gone delivers nothing.
  // Handlers always have someone to reply to; nobody listens to this one.
  if (!result) result = std::make_unique<MethodResultFunctions>(nullptr, nullptr, nullptr);
  std::weak_ptr<Handlers> handlers = handlers_;
  auto shared = std::make_shared<std::pair<MethodCall, std::unique_ptr<MethodResult>>>(
      std::move(call), std::move(result));
  poster_([handlers, to, channel, shared] {
    const std::shared_ptr<Handlers> live = handlers.lock();
    if (!live) return;
    auto& [delivered, reply] = *shared;
    const auto found = live->find({to, channel});
    if (found == live->end()) {
      reply->notImplemented();
      return;
    }
    // A copy: the handler may replace itself while it runs.
    const MethodCallHandler handler = found->second;
    handler(delivered, std::move(reply));
  });
}

MethodChannel::MethodChannel(ChannelMessenger& messenger, std::string name, ChannelSide side)
    : messenger_(messenger), name_(std::move(name)), side_(side) {}

MethodChannel::~MethodChannel() {
  messenger_.setHandler(side_, name_, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  messenger_.setHandler(side_, name_, std::move(handler));
}

void MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments,
                                 std::unique_ptr<MethodResult> result) {
  const ChannelSide other = side_ == ChannelSide::ui ? ChannelSide::native : ChannelSide::ui;
  messenger_.send(other, name_, MethodCall{method, std::move(arguments)}, std::move(result));
}

}  // namespace vortane::channels
