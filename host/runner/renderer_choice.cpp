#include "host/runner/renderer_choice.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace vortane::runner {

void chooseRenderer() {
  const bool chosen =
      qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
  if (!chosen && !hasGpuDriver()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace vortane::runner
