#pragma once

// The real user-interface module in a window of its own, with a scripted native side in place of
// the bridge: the states it reports are the ones the caller sets.

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "common/channel/method_channel.h"
#include "tessaro/models/ui_models.h"
#include "tests/support/host/scripted_native_side.h"

namespace vortane::screens {

class ScreenRig {
 public:
  ScreenRig();
  ~ScreenRig();

  // Loads the module's root; false when it cannot be made.
  bool load();
  QQuickWindow* window() const { return window_; }

  // The native side reports the state and waits until the screens have it: false when they do
  // not within 2 s.
  bool report(ServiceState state, ServiceErrorCode error = ServiceErrorCode::none);
  // A click in the middle of the shown item of that objectName; false when none is shown.
  bool click(const QString& name);
  // Lets animations and rendering settle.
  void settle(int milliseconds);

 private:
  QObject uiThread_;
  QTemporaryDir settingsDir_;
  std::unique_ptr<channels::ChannelMessenger> messenger_;
  std::unique_ptr<ScriptedNativeSide> native_;
  std::unique_ptr<app::UiModels> models_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace vortane::screens
