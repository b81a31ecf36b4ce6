#pragma once

// One end of a method channel in tests, either side: it records every call it gets (each
// answered with success and `answer`), the "stateChanged" numbers among them, and the reply to
// each call it makes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/channel/hub_channel.h"
#include "common/channel/method_channel.h"

namespace vortane::testing_support {

struct Reply {
  enum Kind { success, error, notImplemented } kind;
  channels::EncodableValue value;
  std::string code;
  std::string message;
};

class ChannelEnd {
 public:
  ChannelEnd(channels::ChannelMessenger& messenger, channels::ChannelSide side,
             channels::EncodableValue answer = {})
      : channel_(messenger, channels::kHubChannel, side) {
    channel_.setMethodCallHandler([this, answer](const channels::MethodCall& call,
                                                 std::unique_ptr<channels::MethodResult> result) {
      calls.push_back(call);
      if (call.method == "stateChanged" && std::holds_alternative<std::int32_t>(call.arguments)) {
        stateChanges.push_back(std::get<std::int32_t>(call.arguments));
      }
      result->success(answer);
    });
  }

  // Sends a call; the reply lands in `replies` once the loop has run.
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

  std::vector<channels::MethodCall> calls;
  std::vector<std::int32_t> stateChanges;
  std::vector<std::optional<Reply>> replies;

 private:
  channels::MethodChannel channel_;
};

}  // namespace vortane::testing_support
