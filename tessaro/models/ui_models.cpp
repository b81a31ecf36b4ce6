#include "tessaro/models/ui_models.h"

#include <utility>

namespace vortane::app {

UiModels::UiModels(channels::ChannelMessenger& messenger, std::unique_ptr<QSettings> store,
                   QString reportFolder)
    : store_(std::move(store)),
      hubModel_(messenger),
      appModel_(hubModel_, *store_),
      reportModel_(hubModel_, std::move(reportFolder)) {}

std::unique_ptr<QQmlApplicationEngine> UiModels::makeEngine() {
  auto engine = std::make_unique<QQmlApplicationEngine>();
  AppModel::offerTo(*engine, appModel_);
  ReportModel::offerTo(*engine, reportModel_);
  engine->addImportPath(QStringLiteral("qrc:/"));
  return engine;
}

}  // namespace vortane::app
