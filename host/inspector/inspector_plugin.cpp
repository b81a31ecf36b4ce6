#include "host/inspector/inspector_plugin.h"

#include <QDateTime>

namespace vortane::inspector {

bool InspectorPlugin::start(QQuickWindow* window, const QString& path) {
  answers_ = std::make_unique<InspectorAnswers>(*window);
  // Started before the event loop runs, so no frame has been drawn yet.
  connect(window, &QQuickWindow::frameSwapped, this,
          [this] { answers_->frameDrawn(QDateTime::currentMSecsSinceEpoch()); });
  server_ = std::make_unique<InspectorServer>(*answers_);
  return server_->listen(path);
}

void InspectorPlugin::stateShown(int state, int error) {
  if (answers_) answers_->stateShown(state, error);
}

void InspectorPlugin::stop() {
  server_.reset();
  answers_.reset();
}

}  // namespace vortane::inspector
