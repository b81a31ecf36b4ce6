#include "tools/screenshots/screen_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "host/inspector/item_finder.h"
#include "host/runner/qt_ui_poster.h"

namespace vortane::screens {
ScreenRig::ScreenRig()
    : messenger_(std::make_unique<channels::ChannelMessenger>(runner::queuedPoster(&uiThread_))),
      native_(std::make_unique<ScriptedNativeSide>(*messenger_)) {
  models_ = std::make_unique<app::UiModels>(
      *messenger_,
      std::make_unique<QSettings>(settingsDir_.filePath("settings.ini"), QSettings::IniFormat));
  engine_ = models_->makeEngine();
}

ScreenRig::~ScreenRig() {
  engine_.reset();
  models_.reset();
}

bool ScreenRig::load() {
  engine_->load(QUrl(QString(app::kRootUrl)));
  if (engine_->rootObjects().isEmpty()) return false;
  window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
  if (window_ == nullptr) return false;
  window_->show();
  return QTest::qWaitForWindowExposed(window_);
}

bool ScreenRig::report(ServiceState state, ServiceErrorCode error) {
  native_->report(state, error);
  return QTest::qWaitFor(
      [&] { return models_->appModel().state() == static_cast<int>(native_->state()); }, 2000);
}

bool ScreenRig::click(const QString& name) {
  const QQuickItem* item = inspector::shownItem(*window_, name);
  if (item == nullptr) return false;
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier,
                    inspector::centreInWindow(*item).toPoint());
  return true;
}

void ScreenRig::settle(int milliseconds) {
  QTest::qWait(milliseconds);
}

}  // namespace vortane::screens
