#include "host/runner/qt_ui_poster.h"

#include <QMetaObject>
#include <QPointer>

namespace vortane::runner {

channels::UiPoster queuedPoster(QObject* context) {
  return [target = QPointer<QObject>(context)](channels::UiTask task) {
    if (target.isNull()) return;
    QMetaObject::invokeMethod(target.data(), std::move(task), Qt::QueuedConnection);
  };
}

}  // namespace vortane::runner
