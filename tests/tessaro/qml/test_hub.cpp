#include "tests/tessaro/qml/test_hub.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include "host/runner/qt_ui_poster.h"

namespace vortane::testing_support {
namespace {

// The report reads the service's log from there: never the user's own.
std::unique_ptr<QTemporaryDir> stateFolderOfItsOwn() {
  auto folder = std::make_unique<QTemporaryDir>();
  qputenv("VORTANE_STATE_DIR", folder->path().toUtf8());
  return folder;
}

}  // namespace

TestHub::TestHub()
    : stateDir_(stateFolderOfItsOwn()),
      messenger_(std::make_unique<channels::ChannelMessenger>(runner::queuedPoster(this))),
      native_(std::make_unique<screens::ScriptedNativeSide>(*messenger_,
                                                            [this] { emit callsChanged(); })),
      models_(std::make_unique<app::UiModels>(
          *messenger_,
          std::make_unique<QSettings>(settingsDir_.filePath("settings.ini"), QSettings::IniFormat),
          reportDir_.path())) {
  QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

TestHub::~TestHub() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  models_.reset();
}

void TestHub::report(int value) {
  native_->reportMessage(value);
}

void TestHub::clearCalls() {
  native_->clearCalls();
  emit callsChanged();
}

QString TestHub::storedSite() const {
  return models_->store().value(app::kSiteKey).toString();
}

QString TestHub::savedReport(int index) const {
  const QStringList saved = QDir(reportDir_.path()).entryList(QDir::Files, QDir::Name);
  if (index < 0 || index >= saved.size()) return {};
  QFile file(QDir(reportDir_.path()).filePath(saved.at(index)));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestHub::reportFolder() const {
  return QDir::toNativeSeparators(reportDir_.path());
}

void TestHub::setClipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

void TestHub::openUrl(const QUrl& url) {
  openedUrls_.append(url.toString());
  emit openedUrlsChanged();
}

}  // namespace vortane::testing_support
