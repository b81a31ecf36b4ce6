#include "tools/screenshots/scripted_native_side.h"

#include <utility>

namespace vortane::screens {
namespace {

QString describe(const bridge::MethodCall& call) {
  QString text = QString::fromStdString(call.method);
  if (const auto* list = std::get_if<bridge::EncodableList>(&call.arguments)) {
    for (const bridge::EncodableValue& value : *list) {
      if (const auto* number = std::get_if<std::int32_t>(&value)) {
        text += " " + QString::number(*number);
      } else if (const auto* string = std::get_if<std::string>(&value)) {
        text += " " + QString::fromStdString(*string);
      } else if (const auto* flag = std::get_if<bool>(&value)) {
        text += *flag ? " true" : " false";
      }
    }
  }
  return text;
}

}  // namespace

ScriptedNativeSide::ScriptedNativeSide(bridge::ChannelMessenger& messenger,
                                       std::function<void()> onCall)
    : channel_(std::make_unique<bridge::MethodChannel>(messenger, bridge::kHubChannel,
                                                       bridge::ChannelSide::native)),
      onCall_(std::move(onCall)) {
  channel_->setMethodCallHandler(
      [this](const bridge::MethodCall& call, std::unique_ptr<bridge::MethodResult> result) {
        if (call.method == "query") {
          channel_->invokeMethod("stateChanged", bridge::EncodableValue(std::int32_t{state_}));
        } else {
          calls_.append(describe(call));
          if (onCall_) onCall_();
        }
        result->success(bridge::EncodableValue(std::int32_t{0}));
      });
}

void ScriptedNativeSide::report(int value) {
  state_ = value & 0xFF;
  channel_->invokeMethod("stateChanged", bridge::EncodableValue(std::int32_t{value}));
}

}  // namespace vortane::screens
