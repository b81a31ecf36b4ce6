#include "tests/tessaro/qml/test_hub.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include "host/runner/qt_ui_poster.h"

namespace vortane::testing_support {

TestHub::TestHub()
    : messenger_(std::make_unique<bridge::ChannelMessenger>(runner::queuedPoster(this))),
      native_(std::make_unique<screens::ScriptedNativeSide>(*messenger_,
                                                            [this] { emit callsChanged(); })),
      store_(std::make_unique<QSettings>(settingsDir_.filePath("settings.ini"),
                                         QSettings::IniFormat)) {
  hubModel_ = std::make_unique<hub::HubModel>(*messenger_);
  appModel_ = std::make_unique<app::AppModel>(*hubModel_, *store_);
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

TestHub::~TestHub() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  appModel_.reset();
  hubModel_.reset();
}

void TestHub::report(int value) {
  native_->report(value);
}

void TestHub::clearCalls() {
  native_->clearCalls();
  emit callsChanged();
}

QString TestHub::storedSite() const {
  return store_->value(app::kSiteKey).toString();
}

void TestHub::setClipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

void TestHub::openUrl(const QUrl& url) {
  openedUrls_.append(url.toString());
  emit openedUrlsChanged();
}

}  // namespace vortane::testing_support
