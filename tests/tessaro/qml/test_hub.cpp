#include "tests/tessaro/qml/test_hub.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include "host/runner/qt_ui_poster.h"

namespace vortane::testing_support {
namespace {

QString describe(const bridge::MethodCall& call) {
  QString text = QString::fromStdString(call.method);
  if (const auto* list = std::get_if<bridge::EncodableList>(&call.arguments)) {
    for (const bridge::EncodableValue& value : *list) {
      if (const auto* number = std::get_if<std::int32_t>(&value)) {
        text += " " + QString::number(*number);
      } else if (const auto* string = std::get_if<std::string>(&value)) {
        text += " " + QString::fromStdString(*string);
      } else if (const auto* flag = std::get_if<bool>(&value)) {
        text += *flag ? " true" : " false";
      }
    }
  }
  return text;
}

}  // namespace

TestHub::TestHub()
    : messenger_(std::make_unique<bridge::ChannelMessenger>(runner::queuedPoster(this))),
      native_(std::make_unique<bridge::MethodChannel>(*messenger_, bridge::kHubChannel,
                                                      bridge::ChannelSide::native)),
      store_(std::make_unique<QSettings>(settingsDir_.filePath("settings.ini"),
                                         QSettings::IniFormat)) {
  native_->setMethodCallHandler(
      [this](const bridge::MethodCall& call, std::unique_ptr<bridge::MethodResult> result) {
        if (call.method == "query") {
          native_->invokeMethod("stateChanged", bridge::EncodableValue(std::int32_t{state_}));
        } else {
          calls_.append(describe(call));
          emit callsChanged();
        }
        result->success(bridge::EncodableValue(std::int32_t{0}));
      });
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
  state_ = value & 0xFF;
  native_->invokeMethod("stateChanged", bridge::EncodableValue(std::int32_t{value}));
}

void TestHub::clearCalls() {
  calls_.clear();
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
