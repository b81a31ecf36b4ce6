#pragma once

// The user interface's end of "vortane/hub" in the bridge's tests: it records every
// "stateChanged" and the reply to each call it makes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/channel/method_channel.h"
#include "host/bridge/vortane_hub_plugin.h"

namespace vortane::bridge {

struct Reply {
  enum Kind { success, error, notImplemented } kind;
  channels::EncodableValue value;
  std::string code;
  std::string message;
};

class UiEnd {
 public:
  explicit UiEnd(channels::ChannelMessenger& messenger)
      : channel_(messenger, channels::kHubChannel, channels::ChannelSide::ui) {
    channel_.setMethodCallHandler([this](const channels::MethodCall& call,
                                         std::unique_ptr<channels::MethodResult> result) {
      if (call.method == "stateChanged" && std::holds_alternative<std::int32_t>(call.arguments)) {
        stateChanges.push_back(std::get<std::int32_t>(call.arguments));
      }
      result->success(channels::EncodableValue());
    });
  }

  // Sends a call; the reply lands in `replies` once the UI loop has run.
  void call(const std::string& method, channels::EncodableValue arguments = {}) {
    const std::size_t slot = replies.size();
    replies.emplace_back();
    channel_.invokeMethod(method, std::move(arguments),
                          std::make_unique<channels::MethodResultFunctions>(
                              [this, slot](const channels::EncodableValue& value) {
                                replies[slot] = Reply{Reply::success, value, {}, {}};
                              },
                              [this, slot](const std::string& code, const std::string& message,
                                           const channels::EncodableValue&) {
                                replies[slot] = Reply{Reply::error, {}, code, message};
                              },
                              [this, slot] {
                                replies[slot] = Reply{Reply::notImplemented, {}, {}, {}};
                              }));
  }

  std::vector<std::int32_t> stateChanges;
  std::vector<std::optional<Reply>> replies;

 private:
  channels::MethodChannel channel_;
};

inline channels::EncodableValue startupArguments(std::int32_t scanType, const std::string& siteId,
                                                 const std::string& pin, bool flag) {
  return channels::EncodableList{scanType, siteId, pin, flag};
}

}  // namespace vortane::bridge
