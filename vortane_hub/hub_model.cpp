#include "vortane_hub/hub_model.h"

#include <QDebug>
#include <variant>

#include "common/channel/hub_channel.h"

namespace vortane::hub {
namespace {

// The integer of a call, whatever width it came in.
bool integerOf(const channels::EncodableValue& value, long long* out) {
  if (const auto* small = std::get_if<std::int32_t>(&value)) {
    *out = *small;
    return true;
  }
  if (const auto* large = std::get_if<std::int64_t>(&value)) {
    *out = *large;
    return true;
  }
  return false;
}

}  // namespace

HubModel::HubModel(channels::ChannelMessenger& messenger, QObject* parent)
    : QObject(parent), channel_(messenger, channels::kHubChannel, channels::ChannelSide::ui) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
        onCall(call, *result);
      });
  channel_.invokeMethod("query", {});
}

HubModel::~HubModel() {
  channel_.setMethodCallHandler(nullptr);
}

void HubModel::startup(ScanType scanType, const QString& siteId, const QString& pin, bool flag,
                       bool shareLocalNetworks) {
  channel_.invokeMethod(
      "startup", channels::EncodableList{static_cast<std::int32_t>(scanType), siteId.toStdString(),
                                         pin.toStdString(), flag, shareLocalNetworks});
}

void HubModel::shutdown() {
  channel_.invokeMethod("shutdown", {});
}

void HubModel::onCall(const channels::MethodCall& call, channels::MethodResult& result) {
  if (call.method != "stateChanged") {
    result.notImplemented();
    return;
  }
  long long value = 0;
  if (!integerOf(call.arguments, &value)) {
    result.error("argument", "stateChanged takes an integer", {});
    return;
  }
  const DecodedState decoded = decodeState(value);
  qDebug().noquote()
      << QStringLiteral("stateChanged %1 %2").arg(decoded.stateNumber).arg(decoded.errorNumber);
  if (decoded.verdict == DecodedState::Verdict::badState) {
    result.error("state", "no such state", {});
    return;
  }
  state_ = decoded.state;
  // Taken as the state, but an unknown error code fails the call before anyone hears of it.
  if (decoded.verdict == DecodedState::Verdict::badError) {
    result.error("error", "no such error code", {});
    return;
  }
  lastError_ = decoded.error;
  emit changed();
  result.success({});
}

}  // namespace vortane::hub
