#include "tessaro/models/ui_models.h"

#include <utility>

namespace vortane::app {

UiModels::UiModels(channels::ChannelMessenger& messenger, std::unique_ptr<QSettings> store)
    : store_(std::move(store)), hubModel_(messenger), appModel_(hubModel_, *store_) {}

std::unique_ptr<QQmlApplicationEngine> UiModels::makeEngine() {
  auto engine = std::make_unique<QQmlApplicationEngine>();
  AppModel::offerTo(*engine, appModel_);
  engine->addImportPath(QStringLiteral("qrc:/"));
  return engine;
}

}  // namespace vortane::app
