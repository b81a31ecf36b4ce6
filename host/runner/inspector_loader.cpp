#include "host/runner/inspector_loader.h"

#include <QCoreApplication>
#include <cstdio>

#include "host/inspector/inspector.h"

namespace vortane::runner {

InspectorLoader::InspectorLoader(QQuickWindow& window, hub::HubModel& model) {
  const QString path = qEnvironmentVariable("VORTANE_INSPECTOR");
  if (path.isEmpty()) return;
  // Only from the program's own folder, never from a search path.
  loader_.setFileName(QCoreApplication::applicationDirPath() +
                      QStringLiteral("/vortane_inspector"));
  auto* inspector = qobject_cast<inspector::Inspector*>(loader_.instance());
  if (inspector == nullptr) {
    std::fprintf(stderr, "no test inspector here: %s\n", qPrintable(loader_.errorString()));
    return;
  }
  inspector_ = inspector;
  if (!inspector->start(&window, path)) return;
  QObject::connect(&model, &hub::HubModel::changed, &window, [inspector, &model] {
    inspector->stateShown(model.stateNumber(), static_cast<int>(model.lastError()));
  });
}

InspectorLoader::~InspectorLoader() {
  if (inspector_ != nullptr) inspector_->stop();
}

}  // namespace vortane::runner
