#pragma once

// The native end of "vortane/hub" without a service behind it: it answers "query" with the state
// it was last told to report and writes down every other call, e.g.
// "startup 3 .use1 12345678 false false". For screenshots and the user interface's tests.

#include <QStringList>
#include <functional>
#include <memory>

#include "common/channel/hub_channel.h"
#include "common/channel/method_channel.h"
#include "common/pipes/state_codes.h"

namespace vortane::screens {

class ScriptedNativeSide {
 public:
  // `onCall` runs after each call is written down.
  explicit ScriptedNativeSide(channels::ChannelMessenger& messenger,
                              std::function<void()> onCall = {});

  void report(ServiceState state, ServiceErrorCode error = ServiceErrorCode::none);
  // Any message, also one that is no state, as the bridge would pass it on.
  void reportMessage(std::int32_t message);
  // The state of the last message that named one.
  ServiceState state() const { return state_; }
  const QStringList& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }

 private:
  std::unique_ptr<channels::MethodChannel> channel_;
  std::function<void()> onCall_;
  ServiceState state_ = ServiceState::stoped;
  QStringList calls_;
};

}  // namespace vortane::screens
