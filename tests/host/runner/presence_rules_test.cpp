// What the desktop is told, as a table of changes: the notices for up, lost, a failed start and
// a drop, none for the user's own stop or for what is no change; the tray's look and tooltip.

#include <QtTest>

#include "host/runner/desktop/presence_rules.h"

Q_DECLARE_METATYPE(vortane::runner::PresenceView)

namespace vortane::runner {

namespace {

PresenceView at(int state, const QString& failure = {}, bool reconnecting = false) {
  static const char* const kTexts[] = {"discovering", "configing", "choosing", "starting",
                                       "airborne",    "landing",   "landed"};
  return {state, reconnecting, QString::fromLatin1(kTexts[state]), QStringLiteral("Ohio"), failure};
}

const QString kLost =
    QStringLiteral("The connection to the peer was lost at 10:00:00. Trying again.");
const QString kRefused = QStringLiteral("The PIN was not accepted.");
const QString kSignIn = QStringLiteral(
    "This network asks you to sign in before the tunnel can connect. Turn the tunnel off, sign "
    "in, then turn it on again.");

}  // namespace

class PresenceRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void notices_data() {
    QTest::addColumn<PresenceView>("before");
    QTest::addColumn<PresenceView>("now");
    QTest::addColumn<QString>("notice");
    QTest::newRow("up") << at(3) << at(4) << "The tunnel is up: Ohio.";
    QTest::newRow("up again after reconnecting")
        << at(3, kLost, true) << at(4) << "The tunnel is up: Ohio.";
    QTest::newRow("lost") << at(4) << at(0, kLost, true) << kLost;
    QTest::newRow("still reconnecting") << at(0, kLost, true) << at(1, kLost, true) << "";
    QTest::newRow("a word for the user while reconnecting")
        << at(1, kLost, true) << at(0, kSignIn, true) << kSignIn;
    QTest::newRow("a start that failed") << at(1) << at(6, kRefused) << kRefused;
    QTest::newRow("the user's own stop") << at(5) << at(6) << "";
    QTest::newRow("a drop with no reason") << at(4) << at(6) << "The tunnel went down.";
    QTest::newRow("on the way up") << at(0) << at(1) << "";
    QTest::newRow("no change") << at(4) << at(4) << "";
  }
  void notices() {
    QFETCH(PresenceView, before);
    QFETCH(PresenceView, now);
    QFETCH(QString, notice);
    QCOMPARE(noticeFor(before, now), notice);
  }

  void trayLooks_data() {
    QTest::addColumn<PresenceView>("view");
    QTest::addColumn<int>("look");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("landed") << at(6) << int(TrayLook::landed) << "landed · Ohio";
    QTest::newRow("on the way") << at(2) << int(TrayLook::between) << "choosing · Ohio";
    QTest::newRow("airborne") << at(4) << int(TrayLook::airborne) << "airborne · Ohio";
    QTest::newRow("failed") << at(6, kRefused) << int(TrayLook::failed)
                            << "landed · Ohio\nThe PIN was not accepted.";
    QTest::newRow("reconnecting") << at(0, kLost, true) << int(TrayLook::between)
                                  << "discovering · Ohio\n" + kLost;
  }
  void trayLooks() {
    QFETCH(PresenceView, view);
    QFETCH(int, look);
    QFETCH(QString, tooltip);
    QCOMPARE(int(trayLook(view)), look);
    QCOMPARE(trayTooltip(view), tooltip);
  }
};

}  // namespace vortane::runner

QTEST_APPLESS_MAIN(vortane::runner::PresenceRulesTest)
#include "presence_rules_test.moc"
