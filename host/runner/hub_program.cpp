#include "host/runner/hub_program.h"

#include <QGuiApplication>
#include <utility>

#include "host/runner/platform/theme_watch.h"
#include "host/runner/qt_ui_poster.h"

namespace vortane::runner {

HubProgram::HubProgram(HubProgramOptions options)
    : options_(std::move(options)),
      messenger_(std::make_unique<channels::ChannelMessenger>(queuedPoster(&uiThread_))) {
  // The bridge answers on the channel before anything of the user interface exists.
  bridge_ = std::make_unique<bridge::VortaneHubPluginBG>(
      std::make_unique<channels::MethodChannel>(*messenger_, channels::kHubChannel,
                                                channels::ChannelSide::native),
      queuedPoster(&uiThread_), options_.servicePath);
  models_ = std::make_unique<app::UiModels>(
      *messenger_, options_.settingsFile.isEmpty()
                       ? std::make_unique<QSettings>()
                       : std::make_unique<QSettings>(options_.settingsFile, QSettings::IniFormat));
  engine_ = models_->makeEngine();
}

// The user interface goes first, then the bridge it talks to.
HubProgram::~HubProgram() {
  engine_.reset();
  models_.reset();
  bridge_.reset();
}

bool HubProgram::load() {
  bool failed = false;
  QObject::connect(engine_.get(), &QQmlApplicationEngine::objectCreationFailed, engine_.get(),
                   [&failed] { failed = true; });
  engine_->setInitialProperties({{QStringLiteral("arguments"), options_.arguments}});
  engine_->load(options_.root);
  if (failed || engine_->rootObjects().isEmpty()) return false;
  window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
  if (window_ == nullptr) return false;
  // Mapped but see-through until the first frame is drawn, so it never shows empty (offscreen
  // nothing is seen anyway).
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    window_->setOpacity(0);
    QObject::connect(
        window_, &QQuickWindow::frameSwapped, window_,
        [window = window_] { window->setOpacity(1); }, Qt::SingleShotConnection);
  }
  window_->show();
  followSystemTheme(window_);
  return true;
}

}  // namespace vortane::runner
