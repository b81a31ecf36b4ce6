// The app model over a service model whose states a scripted native side reports: what the
// screens read in each state, the chosen site and its store, and what "startup" carries.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "common/channel/hub_channel.h"
#include "tessaro/models/app_model.h"
#include "tests/support/channel_end.h"
#include "tests/support/manual_ui_loop.h"
#include "vortane_hub/hub_model.h"

namespace vortane::app {
namespace {

using std::chrono::milliseconds;

// The models with a native side that answers nothing but records what it gets.
struct Models {
  explicit Models(const QString& settingsFile)
      : messenger(loop.poster()),
        native(messenger, channels::ChannelSide::native),
        store(settingsFile, QSettings::IniFormat) {
    hub = std::make_unique<hub::HubModel>(messenger);
    app = std::make_unique<AppModel>(*hub, store);
  }
  void reportMessage(std::int32_t message) {
    native.call("stateChanged", channels::EncodableValue(message));
    loop.runFor(milliseconds(10));
  }
  void report(ServiceState state, ServiceErrorCode error = ServiceErrorCode::none) {
    reportMessage(encodeState(state, error));
  }
  testing_support::ManualUiLoop loop;
  channels::ChannelMessenger messenger;
  testing_support::ChannelEnd native;
  QSettings store;
  std::unique_ptr<hub::HubModel> hub;
  std::unique_ptr<AppModel> app;
};

}  // namespace

class AppModelTest : public QObject {
  Q_OBJECT

 private:
  QString settingsFile() const { return settings_.filePath("settings.ini"); }
  QTemporaryDir settings_;

 private slots:
  void init() { QFile::remove(settingsFile()); }

  void beforeAnyReportItShowsLanded() {
    Models models(settingsFile());
    QCOMPARE(models.app->stateText(), QString("landed"));
    QCOMPARE(models.app->buttonValue(), false);
    QCOMPARE(models.app->siteEnable(), true);
    QCOMPARE(models.app->siteId(), QString(".use1"));
    QCOMPARE(models.app->siteName(), QString("Ohio, North America"));
  }

  void eachStateHasItsLabelPictureSwitchAndList_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("buttonValue");
    QTest::addColumn<bool>("siteEnable");
    const QString q = "qrc:/app/assets/icons/questionmark.circle.fill.svg";
    QTest::newRow("discovering") << 0 << "discovering" << q << true << false;
    QTest::newRow("configing") << 1 << "configing" << q << true << false;
    QTest::newRow("choosing") << 2 << "choosing" << q << true << false;
    QTest::newRow("starting") << 3 << "taking off"
                              << "qrc:/app/assets/icons/airplane.departure.svg" << true << false;
    QTest::newRow("started") << 4 << "airborne"
                             << "qrc:/app/assets/icons/airplane.svg" << true << false;
    QTest::newRow("stopping") << 5 << "landing"
                              << "qrc:/app/assets/icons/airplane.arrival.svg" << false << false;
    QTest::newRow("stoped") << 6 << "landed"
                            << "qrc:/app/assets/icons/airplane.circle.fill.svg" << false << true;
    QTest::newRow("started with error 1") << 0x0104 << "airborne"
                                          << "qrc:/app/assets/icons/airplane.svg" << true << false;
  }

  void eachStateHasItsLabelPictureSwitchAndList() {
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, image);
    QFETCH(bool, buttonValue);
    QFETCH(bool, siteEnable);
    Models models(settingsFile());
    QSignalSpy changed(models.app.get(), &AppModel::changed);
    models.reportMessage(state);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(models.app->stateText(), text);
    QCOMPARE(models.app->stateImage(), image);
    QCOMPARE(models.app->buttonValue(), buttonValue);
    QCOMPARE(models.app->siteEnable(), siteEnable);
  }

  void aFailureIsToldOnlyWhileLandedAndUntilTheNextStartup() {
    Models models(settingsFile());
    models.report(ServiceState::stoped, ServiceErrorCode::answerRefused);
    QVERIFY(models.app->failureText().contains("clock"));
    models.report(ServiceState::stoped);
    QCOMPARE(models.app->failureText(), QString());
    models.report(ServiceState::stoped, ServiceErrorCode::dataPathFailed);
    QCOMPARE(models.app->failureText(), QString("No data could reach the peer."));
    QSignalSpy changed(models.app.get(), &AppModel::changed);
    models.app->startup("12345678");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(models.app->failureText(), QString());
    models.report(ServiceState::discovering);
    QCOMPARE(models.app->failureText(), QString());
    // The host program's own word when the service ended without saying so.
    models.report(ServiceState::stoped, ServiceErrorCode::serviceVanished);
    QCOMPARE(models.app->failureText(),
             QString("The tunnel service stopped unexpectedly. Traffic is no longer protected."));
  }

  void reconnectingTellsWhatTheUserCanDoOnceItHasLastedOrTheNetworkWantsASignIn() {
    Models models(settingsFile());
    models.report(ServiceState::started);
    models.report(ServiceState::discovering, ServiceErrorCode::connectionLost);
    QVERIFY(models.app->reconnecting());
    QVERIFY(models.app->failureText().startsWith("The connection to the peer was lost at "));
    models.report(ServiceState::discovering, ServiceErrorCode::stillTrying);
    QVERIFY(models.app->reconnecting());
    QCOMPARE(models.app->stateText(), QString("reconnecting"));
    QCOMPARE(models.app->failureText(),
             QString("Still trying. If this network asks you to sign in (hotel, airport, train), "
                     "turn the tunnel off, sign in, then turn it on again."));
    models.report(ServiceState::configing, ServiceErrorCode::signInRequired);
    QCOMPARE(models.app->failureText(),
             QString("This network asks you to sign in before the tunnel can connect. Turn the "
                     "tunnel off, sign in, then turn it on again."));
    models.report(ServiceState::discovering, ServiceErrorCode::strangerAnswers);
    QVERIFY(models.app->reconnecting());
    QCOMPARE(models.app->failureText(),
             QString("Something at the peer's address answers but does not know the PIN. "
                     "Traffic stays blocked until the peer is back."));
    models.report(ServiceState::discovering, ServiceErrorCode::downgradeRefused);
    QVERIFY(models.app->reconnecting());
    QCOMPARE(models.app->failureText(),
             QString("The peer no longer offers the protected sign-in it used before. Traffic "
                     "stays blocked; trying again."));
    // All of them go when the tunnel is up again.
    models.report(ServiceState::started);
    QVERIFY(!models.app->reconnecting());
    QCOMPARE(models.app->failureText(), QString());
  }

  // Only while airborne, and only when the older exchange set the tunnel up.
  void theOlderSignInIsToldCalmlyWhileAirborne_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("note");
    QTest::addColumn<QString>("failure");
    const auto code = [](ServiceErrorCode error) { return static_cast<int>(error); };
    QTest::newRow("airborne, older") << 4 << 0 << true << QString();
    QTest::newRow("airborne, protected")
        << 4 << code(ServiceErrorCode::protectedSignIn) << false << QString();
    QTest::newRow("taking off") << 3 << 0 << false << QString();
    QTest::newRow("landed") << 6 << 0 << false << QString();
    QTest::newRow("refused as a downgrade")
        << 6 << code(ServiceErrorCode::downgradeRefused) << false
        << QString(
               "The peer no longer offers the protected sign-in it used before, so the "
               "tunnel was not started. Someone on this network may be interfering.");
  }

  void theOlderSignInIsToldCalmlyWhileAirborne() {
    QFETCH(int, state);
    QFETCH(int, error);
    QFETCH(bool, note);
    QFETCH(QString, failure);
    Models models(settingsFile());
    models.report(static_cast<ServiceState>(state), static_cast<ServiceErrorCode>(error));
    QCOMPARE(models.app->exchangeNote(),
             note ? QString("This peer uses the older sign-in: someone who records the start of "
                            "the connection could read it.")
                  : QString());
    QCOMPARE(models.app->failureText(), failure);
    QCOMPARE(models.app->stateText(), QString(state == 4   ? "airborne"
                                              : state == 3 ? "taking off"
                                                           : "landed"));
  }

  void aReportThatFailsChangesNothingTheScreensSee() {
    Models models(settingsFile());
    models.report(ServiceState::started);
    QSignalSpy changed(models.app.get(), &AppModel::changed);
    models.reportMessage(7);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(models.app->stateText(), QString("airborne"));
  }

  void choosingASiteStoresItOnceAndOnlyFromTheCatalogue() {
    Models models(settingsFile());
    QSignalSpy changed(models.app.get(), &AppModel::changed);
    models.app->setSiteId(".as01");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(models.app->siteName(), QString("Tokyo, Asia"));
    QCOMPARE(models.store.value(kSiteKey).toString(), QString(".as01"));
    models.app->setSiteId(".as01");
    models.app->setSiteId(".zz99");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(models.app->siteId(), QString(".as01"));
    QCOMPARE(models.store.value(kSiteKey).toString(), QString(".as01"));
  }

  void aStoredSiteIsTakenWhenItIsInTheCatalogue_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    QTest::newRow("Paris") << ".eu01"
                           << "Paris, Europe";
    QTest::newRow("not in the catalogue") << ".zz99"
                                          << "Ohio, North America";
    QTest::newRow("the default") << ".use1"
                                 << "Ohio, North America";
  }

  void aStoredSiteIsTakenWhenItIsInTheCatalogue() {
    QFETCH(QString, stored);
    QFETCH(QString, name);
    {
      QSettings before(settingsFile(), QSettings::IniFormat);
      before.setValue(kSiteKey, stored);
    }
    Models models(settingsFile());
    QCOMPARE(models.app->siteName(), name);
    // A stale value stays until the user picks a site.
    QCOMPARE(models.store.value(kSiteKey).toString(), stored);
  }

  void startupCarriesTheAutomaticScanTheSiteThePinAndFalse() {
    Models models(settingsFile());
    models.app->setSiteId(".usw1");
    models.app->startup("87654321");
    models.app->shutdown();
    models.loop.runFor(milliseconds(20));
    QCOMPARE(models.native.calls.size(), std::size_t{3});  // query, startup, shutdown
    QCOMPARE(models.native.calls[1].method, std::string("startup"));
    const auto& list = std::get<channels::EncodableList>(models.native.calls[1].arguments);
    QCOMPARE(list.size(), std::size_t{5});
    QCOMPARE(std::get<std::int32_t>(list[0]), 3);
    QCOMPARE(std::get<std::string>(list[1]), std::string(".usw1"));
    QCOMPARE(std::get<std::string>(list[2]), std::string("87654321"));
    QCOMPARE(std::get<bool>(list[3]), false);
    QCOMPARE(std::get<bool>(list[4]), false);  // not shared unless the user says so
    QCOMPARE(models.native.calls[2].method, std::string("shutdown"));
  }

  // Kept in the store, sent with the next startup; a change while connected waits for the next
  // connection, and the window says so until then.
  void sharingTheLocalNetworkIsKeptAndTakesEffectAtTheNextConnection() {
    {
      Models models(settingsFile());
      QCOMPARE(models.app->shareLocalNetwork(), false);
      models.app->setShareLocalNetwork(true);
    }
    Models models(settingsFile());
    QCOMPARE(models.app->shareLocalNetwork(), true);
    QCOMPARE(models.store.value(kShareKey).toBool(), true);
    models.app->startup("12345678");
    models.loop.runFor(milliseconds(20));
    const auto& list = std::get<channels::EncodableList>(models.native.calls[1].arguments);
    QCOMPARE(std::get<bool>(list[4]), true);
    models.report(ServiceState::started);
    QCOMPARE(models.app->sharingNote(), QString());
    models.app->setShareLocalNetwork(false);
    QCOMPARE(models.app->sharingNote(), QString("The change takes effect at the next connection."));
    models.app->setShareLocalNetwork(true);
    QCOMPARE(models.app->sharingNote(), QString());
    models.app->setShareLocalNetwork(false);
    models.report(ServiceState::stoped);
    QCOMPARE(models.app->sharingNote(), QString());
  }
};

}  // namespace vortane::app

QTEST_GUILESS_MAIN(vortane::app::AppModelTest)
#include "app_model_test.moc"
