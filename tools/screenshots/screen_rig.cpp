#include "tools/screenshots/screen_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include "host/runner/qt_ui_poster.h"

namespace vortane::screens {
namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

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

QQuickItem* ScreenRig::find(const QString& name) const {
  if (QQuickItem* found = findIn(window_->contentItem(), name)) return found;
  // Popups live on the window's overlay, beside the content.
  return findIn(window_->contentItem()->parentItem(), name);
}

QPoint ScreenRig::centreOf(const QString& name) const {
  const QQuickItem* item = find(name);
  if (item == nullptr) return {-1, -1};
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void ScreenRig::click(const QString& name) {
  QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centreOf(name));
}

void ScreenRig::settle(int milliseconds) {
  QTest::qWait(milliseconds);
}

}  // namespace vortane::screens
