#pragma once

// What the screens show and do: the chosen site (kept under "locod" in the preference store),
// whether the local network is shared (under "shareLocalNetwork"; off unless the user says so),
// and every label, picture and enable flag derived from the service state. Every notification
// of the service model reaches the screens as one of this model.

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QSettings>
#include <QString>
#include <QVariantList>
#include <array>
#include <optional>

#include "vortane_hub/hub_model.h"

namespace vortane::app {

inline constexpr const char* kSiteKey = "locod";
inline constexpr const char* kShareKey = "shareLocalNetwork";

class AppModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  QML_UNCREATABLE("made by the host program")
  Q_PROPERTY(int state READ state NOTIFY changed)
  Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
  Q_PROPERTY(QString stateImage READ stateImage NOTIFY changed)
  Q_PROPERTY(bool siteEnable READ siteEnable NOTIFY changed)
  Q_PROPERTY(bool buttonValue READ buttonValue NOTIFY changed)
  Q_PROPERTY(QString siteName READ siteName NOTIFY changed)
  Q_PROPERTY(QString siteId READ siteId WRITE setSiteId NOTIFY changed)
  Q_PROPERTY(QVariantList sites READ sites CONSTANT)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
  Q_PROPERTY(QString exchangeNote READ exchangeNote NOTIFY changed)
  Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
  Q_PROPERTY(
      bool shareLocalNetwork READ shareLocalNetwork WRITE setShareLocalNetwork NOTIFY changed)
  Q_PROPERTY(QString sharingNote READ sharingNote NOTIFY changed)

 public:
  // Neither is owned; both outlive the model. The stored site, if it is in the catalogue,
  // becomes the chosen one.
  AppModel(hub::HubModel& model, QSettings& store, QObject* parent = nullptr);

  // What an engine's screens see as the singleton AppModel: the model offered to that engine.
  static void offerTo(QQmlEngine& engine, AppModel& model);
  static AppModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

  int state() const { return static_cast<int>(model_.state()); }
  QString stateText() const;
  QString stateImage() const;
  bool siteEnable() const;
  bool buttonValue() const;
  QString siteName() const;
  QString siteId() const { return siteId_; }
  void setSiteId(const QString& id);
  // Why the last connection failed, in a sentence: only while the service's last report was
  // stoped with an error code, and until the next startup; while a lost tunnel is made again,
  // since when. Empty otherwise.
  QString failureText() const;
  // While airborne with a peer that signed in the older way: that a recording of the start of
  // the connection could be read. Empty otherwise.
  QString exchangeNote() const;
  // A lost tunnel is being made again: a state before airborne that carries connectionLost.
  bool reconnecting() const;
  // Whether the next connection lets the local network's devices be reached outside the tunnel.
  bool shareLocalNetwork() const { return shareLocalNetwork_; }
  void setShareLocalNetwork(bool share);
  // While a connection runs with the other choice: that the change waits for the next one.
  QString sharingNote() const;
  // The catalogue for the screens: {id, name} in display order.
  QVariantList sites() const;

  // "startup" with the automatic scan, the chosen site, the PIN, false and the sharing.
  Q_INVOKABLE void startup(const QString& pin);
  Q_INVOKABLE void shutdown();

 signals:
  void changed();

 private:
  hub::HubModel& model_;
  QSettings& store_;
  std::array<QString, kStateCount> stateTexts_;
  std::array<QString, kStateCount> stateImages_;
  QString siteId_;
  bool shareLocalNetwork_ = false;
  // What the running connection was started with; unset before the first startup.
  std::optional<bool> sharedAtStartup_;
  // Set by a startup: the failure shown before it is no longer the news.
  bool failureSeen_ = false;
  // When the service first said the tunnel was lost; null while it is not reconnecting.
  QDateTime lostAt_;
};

}  // namespace vortane::app
