#pragma once

// The host program inside its application object: the native bridge on the channel
// "vortane/hub", then the user interface's models on the other end (offered to the screens as
// the singleton AppModel), then the engine with the module, then the window, shown once its
// first frame is drawn. A running tunnel service is left running when the program ends.

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <string>

#include "common/channel/method_channel.h"
#include "host/bridge/vortane_hub_plugin_bg.h"
#include "tessaro/models/ui_models.h"

namespace vortane::runner {

struct HubProgramOptions {
  std::string servicePath;            // the service program the bridge starts
  QUrl root{QString(app::kRootUrl)};  // the module's root
  QStringList arguments;              // handed to the root as its `arguments`
  QString settingsFile;               // where the chosen site is kept; empty: the user's settings
};

class HubProgram {
 public:
  explicit HubProgram(HubProgramOptions options);
  ~HubProgram();
  HubProgram(const HubProgram&) = delete;
  HubProgram& operator=(const HubProgram&) = delete;

  // Creates the root and shows its window after the first frame. False when the module or its
  // root cannot be created (the program then ends with 1).
  bool load();

  QQuickWindow* window() const { return window_; }
  QQmlApplicationEngine& engine() { return *engine_; }
  channels::ChannelMessenger& messenger() { return *messenger_; }
  app::AppModel& appModel() { return models_->appModel(); }
  hub::HubModel& hubModel() { return models_->hubModel(); }

 private:
  HubProgramOptions options_;
  QObject uiThread_;  // context of the queued invocations
  std::unique_ptr<channels::ChannelMessenger> messenger_;
  std::unique_ptr<bridge::VortaneHubPluginBG> bridge_;
  std::unique_ptr<app::UiModels> models_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace vortane::runner
