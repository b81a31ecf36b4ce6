#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>

#include "host/runner/platform/platform_window.h"
#include "host/runner/platform/theme_watch.h"

namespace vortane::runner {
namespace {

// Applies the theme again whenever the system's colours change.
class ThemeFilter final : public QAbstractNativeEventFilter {
 public:
  explicit ThemeFilter(QWindow* window) : window_(window) {}
  bool nativeEventFilter(const QByteArray& /*type*/, void* message, qintptr* /*result*/) override {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && !window_.isNull()) {
      applySystemTheme(reinterpret_cast<void*>(window_->winId()));
    }
    return false;
  }

 private:
  QPointer<QWindow> window_;
};

}  // namespace

void followSystemTheme(QWindow* window) {
  applySystemTheme(reinterpret_cast<void*>(window->winId()));
  auto* filter = new ThemeFilter(window);
  qApp->installNativeEventFilter(filter);
  QObject::connect(window, &QObject::destroyed, qApp, [filter] {
    qApp->removeNativeEventFilter(filter);
    delete filter;
  });
}

}  // namespace vortane::runner
