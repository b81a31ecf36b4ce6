#pragma once

// The user interface's side of a program: the service model on the UI end of the messenger, the
// application model over it with the chosen site kept in `store`, the problem report's model
// (reports go into `reportFolder`), and the engines that show the screens over them.

#include <QQmlApplicationEngine>
#include <QSettings>
#include <memory>

#include "common/channel/method_channel.h"
#include "tessaro/models/app_model.h"
#include "tessaro/models/report_model.h"
#include "vortane_hub/hub_model.h"

namespace vortane::app {

inline constexpr const char* kRootUrl = "qrc:/app/shell/Main.qml";

class UiModels {
 public:
  // The messenger outlives the models.
  UiModels(channels::ChannelMessenger& messenger, std::unique_ptr<QSettings> store,
           QString reportFolder = ReportModel::documentsFolder());
  UiModels(const UiModels&) = delete;
  UiModels& operator=(const UiModels&) = delete;

  AppModel& appModel() { return appModel_; }
  hub::HubModel& hubModel() { return hubModel_; }
  ReportModel& reportModel() { return reportModel_; }
  QSettings& store() { return *store_; }

  // An engine that finds the module among the program's resources and offers it these models.
  // It must go before the models do.
  std::unique_ptr<QQmlApplicationEngine> makeEngine();

 private:
  std::unique_ptr<QSettings> store_;
  hub::HubModel hubModel_;
  AppModel appModel_;
  ReportModel reportModel_;
};

}  // namespace vortane::app
