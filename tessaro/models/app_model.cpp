#include "tessaro/models/app_model.h"

#include <QVariantMap>

#include "tessaro/models/vpn_sites.h"

namespace vortane::app {

AppModel::AppModel(hub::HubModel& model, QSettings& store, QObject* parent)
    : QObject(parent),
      model_(model),
      store_(store),
      stateTexts_{"discovering", "configing", "choosing", "taking off",
                  "airborne",    "landing",   "landed"},
      stateImages_{"questionmark.circle.fill",
                   "questionmark.circle.fill",
                   "questionmark.circle.fill",
                   "airplane.departure",
                   "airplane",
                   "airplane.arrival",
                   "airplane.circle.fill"},
      siteId_(vpnSites().front().id) {
  connect(&model_, &hub::HubModel::changed, this, [this] {
    failureSeen_ = false;
    if (!reconnecting()) {
      lostAt_ = QDateTime();
    } else if (lostAt_.isNull()) {
      lostAt_ = QDateTime::currentDateTime();
    }
    emit changed();
  });
  const QVariant stored = store_.value(kSiteKey);
  if (stored.isValid()) setSiteId(stored.toString());
  shareLocalNetwork_ = store_.value(kShareKey, false).toBool();
}

void AppModel::setShareLocalNetwork(bool share) {
  if (share == shareLocalNetwork_) return;
  shareLocalNetwork_ = share;
  store_.setValue(kShareKey, share);
  emit changed();
}

QString AppModel::sharingNote() const {
  if (model_.state() == ServiceState::stoped || !sharedAtStartup_ ||
      *sharedAtStartup_ == shareLocalNetwork_) {
    return {};
  }
  return QStringLiteral("The change takes effect at the next connection.");
}

namespace {

constexpr const char* kOffered = "vortaneAppModel";

}  // namespace

void AppModel::offerTo(QQmlEngine& engine, AppModel& model) {
  QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
  engine.setProperty(kOffered, QVariant::fromValue(&model));
}

AppModel* AppModel::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/) {
  return engine->property(kOffered).value<AppModel*>();
}

bool AppModel::reconnecting() const {
  return model_.state() <= ServiceState::starting && reconnectingError(model_.lastError());
}

QString AppModel::stateText() const {
  if (reconnecting()) return QStringLiteral("reconnecting");
  return stateTexts_.at(static_cast<std::size_t>(state()));
}

QString AppModel::stateImage() const {
  const QString picture = reconnecting() ? QStringLiteral("arrow.triangle.2.circlepath")
                                         : stateImages_.at(static_cast<std::size_t>(state()));
  return QStringLiteral("qrc:/app/assets/icons/") + picture + QStringLiteral(".svg");
}

bool AppModel::siteEnable() const {
  return model_.state() == ServiceState::stoped;
}

bool AppModel::buttonValue() const {
  return model_.state() <= ServiceState::started;
}

QString AppModel::siteName() const {
  const VPNSite* site = findSite(siteId_);
  return site != nullptr ? site->name : QString();
}

void AppModel::setSiteId(const QString& id) {
  if (findSite(id) == nullptr || id == siteId_) return;
  siteId_ = id;
  store_.setValue(kSiteKey, id);
  emit changed();
}

QString AppModel::failureText() const {
  if (reconnecting()) {
    switch (model_.lastError()) {
      case ServiceErrorCode::stillTrying:
        return QStringLiteral(
            "Still trying. If this network asks you to sign in (hotel, airport, train), turn "
            "the tunnel off, sign in, then turn it on again.");
      case ServiceErrorCode::signInRequired:
        return QStringLiteral(
            "This network asks you to sign in before the tunnel can connect. Turn the tunnel "
            "off, sign in, then turn it on again.");
      case ServiceErrorCode::strangerAnswers:
        return QStringLiteral(
            "Something at the peer's address answers but does not know the PIN. Traffic stays "
            "blocked until the peer is back.");
      case ServiceErrorCode::downgradeRefused:
        return QStringLiteral(
            "The peer no longer offers the protected sign-in it used before. Traffic stays "
            "blocked; trying again.");
      default:
        return QStringLiteral("The connection to the peer was lost at %1. Trying again.")
            .arg(lostAt_.toString(QStringLiteral("HH:mm:ss")));
    }
  }
  if (failureSeen_ || model_.state() != ServiceState::stoped) return {};
  switch (model_.lastError()) {
    case ServiceErrorCode::none:
      return {};
    case ServiceErrorCode::controlFailed:
      return QStringLiteral("The peer did not accept the PIN or did not answer. Check the PIN.");
    case ServiceErrorCode::answerRefused:
      return QStringLiteral(
          "The gateway refused the connection. Is this computer's clock set right?");
    case ServiceErrorCode::adapterFailed:
      return QStringLiteral("The virtual network adapter could not be set up on this computer.");
    case ServiceErrorCode::dataPathFailed:
      return QStringLiteral("No data could reach the peer.");
    case ServiceErrorCode::leakProtectionFailed:
      return QStringLiteral(
          "The tunnel was not started: leak protection could not be set up on this computer.");
    case ServiceErrorCode::startFailed:
      return QStringLiteral("The tunnel service could not be started on this computer.");
    case ServiceErrorCode::driverMissing:
      return QStringLiteral(
          "The tunnel's network driver (wintun.dll) was not found beside the program.");
    case ServiceErrorCode::serviceVanished:
      return QStringLiteral(
          "The tunnel service stopped unexpectedly. Traffic is no longer protected.");
    case ServiceErrorCode::downgradeRefused:
      return QStringLiteral(
          "The peer no longer offers the protected sign-in it used before, so the tunnel was "
          "not started. Someone on this network may be interfering.");
    case ServiceErrorCode::protectedSignIn:
      return {};
    case ServiceErrorCode::connectionLost:
    case ServiceErrorCode::stillTrying:
    case ServiceErrorCode::signInRequired:
    case ServiceErrorCode::strangerAnswers:
      return QStringLiteral("The connection to the peer was lost.");
  }
  return {};
}

QString AppModel::exchangeNote() const {
  if (model_.state() != ServiceState::started ||
      model_.lastError() == ServiceErrorCode::protectedSignIn) {
    return {};
  }
  return QStringLiteral(
      "This peer uses the older sign-in: someone who records the start of the connection could "
      "read it.");
}

QVariantList AppModel::sites() const {
  QVariantList list;
  for (const VPNSite& site : vpnSites()) {
    list.append(QVariantMap{{"id", site.id}, {"name", site.name}});
  }
  return list;
}

void AppModel::startup(const QString& pin) {
  failureSeen_ = true;
  emit changed();
  sharedAtStartup_ = shareLocalNetwork_;
  model_.startup(hub::HubModel::ScanType::autoScan, siteId_, pin, false, shareLocalNetwork_);
}

void AppModel::shutdown() {
  model_.shutdown();
}

}  // namespace vortane::app
