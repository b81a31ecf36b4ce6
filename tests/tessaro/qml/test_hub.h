#pragma once

// What the QML tests hold on to: the real models over a scripted native side, the calls the
// screens made, the addresses they opened and the clipboard.

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "host/bridge/vortane_hub_plugin.h"
#include "tessaro/app_model.h"
#include "tools/screenshots/scripted_native_side.h"
#include "vortane_hub/hub_model.h"

namespace vortane::testing_support {

class TestHub : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
  Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

 public:
  TestHub();
  ~TestHub() override;

  app::AppModel& appModel() { return *appModel_; }
  QStringList calls() const { return native_->calls(); }
  QStringList openedUrls() const { return openedUrls_; }

  // The native side reports state + error × 256.
  Q_INVOKABLE void report(int value);
  Q_INVOKABLE void clearCalls();
  Q_INVOKABLE QString storedSite() const;
  Q_INVOKABLE void setClipboard(const QString& text);

 public slots:
  void openUrl(const QUrl& url);

 signals:
  void callsChanged();
  void openedUrlsChanged();

 private:
  QTemporaryDir settingsDir_;
  std::unique_ptr<bridge::ChannelMessenger> messenger_;
  std::unique_ptr<screens::ScriptedNativeSide> native_;
  std::unique_ptr<QSettings> store_;
  std::unique_ptr<hub::HubModel> hubModel_;
  std::unique_ptr<app::AppModel> appModel_;
  QStringList openedUrls_;
};

}  // namespace vortane::testing_support
