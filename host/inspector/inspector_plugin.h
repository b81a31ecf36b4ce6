#pragma once

// The inspector's plugin object: the answers and the socket that serves them.

#include <QObject>
#include <memory>

#include "host/inspector/inspector.h"
#include "host/inspector/inspector_answers.h"
#include "host/inspector/inspector_server.h"

namespace vortane::inspector {

class InspectorPlugin : public QObject, public Inspector {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID VORTANE_INSPECTOR_IID)
  Q_INTERFACES(vortane::inspector::Inspector)

 public:
  bool start(QQuickWindow* window, const QString& path) override;
  void stateShown(int state, int error) override;
  void stop() override;

 private:
  std::unique_ptr<InspectorAnswers> answers_;
  std::unique_ptr<InspectorServer> server_;
};

}  // namespace vortane::inspector
