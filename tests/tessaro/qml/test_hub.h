#pragma once

// What the QML tests hold on to: the real models over a scripted native side, the calls the
// screens made, the addresses they opened, the clipboard and the problem reports saved.

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "common/channel/method_channel.h"
#include "tessaro/models/ui_models.h"
#include "tests/support/host/scripted_native_side.h"

namespace vortane::testing_support {

class TestHub : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList calls READ calls NOTIFY callsChanged)
  Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

 public:
  TestHub();
  ~TestHub() override;

  app::AppModel& appModel() { return models_->appModel(); }
  app::ReportModel& reportModel() { return models_->reportModel(); }
  QStringList calls() const { return native_->calls(); }
  QStringList openedUrls() const { return openedUrls_; }

  // The native side reports state + error × 256.
  Q_INVOKABLE void report(int value);
  Q_INVOKABLE void clearCalls();
  Q_INVOKABLE QString storedSite() const;
  Q_INVOKABLE void setClipboard(const QString& text);
  // The text of the reports saved so far, in the order of their names; empty past the last.
  Q_INVOKABLE QString savedReport(int index) const;
  Q_INVOKABLE QString reportFolder() const;

 public slots:
  void openUrl(const QUrl& url);

 signals:
  void callsChanged();
  void openedUrlsChanged();

 private:
  std::unique_ptr<QTemporaryDir> stateDir_;
  QTemporaryDir settingsDir_;
  QTemporaryDir reportDir_;
  std::unique_ptr<channels::ChannelMessenger> messenger_;
  std::unique_ptr<screens::ScriptedNativeSide> native_;
  std::unique_ptr<app::UiModels> models_;
  QStringList openedUrls_;
};

}  // namespace vortane::testing_support
