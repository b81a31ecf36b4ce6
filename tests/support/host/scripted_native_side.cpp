#include "tests/support/host/scripted_native_side.h"

#include <utility>

namespace vortane::screens {
namespace {

QString describe(const channels::MethodCall& call) {
  QString text = QString::fromStdString(call.method);
  if (const auto* list = std::get_if<channels::EncodableList>(&call.arguments)) {
    for (const channels::EncodableValue& value : *list) {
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

ScriptedNativeSide::ScriptedNativeSide(channels::ChannelMessenger& messenger,
                                       std::function<void()> onCall)
    : channel_(std::make_unique<channels::MethodChannel>(messenger, channels::kHubChannel,
                                                         channels::ChannelSide::native)),
      onCall_(std::move(onCall)) {
  channel_->setMethodCallHandler(
      [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
        if (call.method == "query") {
          channel_->invokeMethod("stateChanged", channels::EncodableValue(encodeState(state_)));
        } else {
          calls_.append(describe(call));
          if (onCall_) onCall_();
        }
        result->success(channels::EncodableValue(std::int32_t{0}));
      });
}

void ScriptedNativeSide::report(ServiceState state, ServiceErrorCode error) {
  reportMessage(encodeState(state, error));
}

void ScriptedNativeSide::reportMessage(std::int32_t message) {
  const DecodedState decoded = decodeState(message);
  if (decoded.verdict != DecodedState::Verdict::badState) state_ = decoded.state;
  channel_->invokeMethod("stateChanged", channels::EncodableValue(message));
}

}  // namespace vortane::screens
