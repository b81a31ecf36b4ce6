#include "host/inspector/inspector_plugin.h"

namespace vortane::inspector {

bool InspectorPlugin::start(QQuickWindow* window, const QString& path) {
  answers_ = std::make_unique<InspectorAnswers>(*window);
  server_ = std::make_unique<InspectorServer>(*answers_);
  return server_->listen(path);
}

void InspectorPlugin::stateShown(int state, int error) {
  if (answers_) answers_->stateShown(state, error);
}

}  // namespace vortane::inspector
