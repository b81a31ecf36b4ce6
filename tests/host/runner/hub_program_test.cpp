// The host program in its application object, on the offscreen platform: the module's window,
// the exit codes, and a running service left alone.

#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include "host/bridge/service_process.h"
#include "host/runner/hub_program.h"
#include "tests/host/bridge/fake_install.h"

Q_IMPORT_QML_PLUGIN(appPlugin)

namespace vortane::runner {

class HubProgramTest : public QObject {
  Q_OBJECT

 private:
  QString settingsFile() const { return settings_.filePath("settings.ini"); }
  QTemporaryDir settings_;

 private slots:
  void showsTheModulesWindowAndEndsWithZeroWhenItCloses() {
    bridge::FakeInstall install("vortane");
    HubProgram program({install.servicePath(),
                        QUrl(QString(app::kRootUrl)),
                        {"--one", "two words"},
                        settingsFile()});
    QVERIFY(program.load());
    QQuickWindow* window = program.window();
    QCOMPARE(window->title(), QString::fromUtf8("VORTANEᴴᵁᴮ!"));
    QCOMPARE(window->property("arguments").toStringList(), QStringList({"--one", "two words"}));
    QTRY_VERIFY(window->isVisible());
    QTimer::singleShot(200, window, &QWindow::close);
    QCOMPARE(QGuiApplication::exec(), 0);
  }

  void aMissingModuleOrRootEndsTheLoadWithFailure_data() {
    QTest::addColumn<QString>("root");
    QTest::newRow("no such module") << "qrc:/missing/Main.qml";
    QTest::newRow("a root that is no window")
        << QUrl::fromLocalFile(VORTANE_TEST_SOURCE "/NotAWindow.qml").toString();
  }

  void aMissingModuleOrRootEndsTheLoadWithFailure() {
    QFETCH(QString, root);
    bridge::FakeInstall install("vortane");
    HubProgram program({install.servicePath(), QUrl(root), {}, settingsFile()});
    QVERIFY(!program.load());
  }

  void aRunningServiceIsHeardAndLeftRunningWhenTheWindowCloses() {
    bridge::FakeInstall install("vortane");
    QVERIFY(bridge::startDetached(install.servicePath(), {"3", "play:0,4", "-", "0"}, "1\n"));
    QVERIFY(install.awaitRecords(1, std::chrono::milliseconds(10000)));
    const long service = bridge::recordedPid(install.records()[0]);
    std::vector<int> states;
    {
      HubProgram program({install.servicePath(), QUrl(QString(app::kRootUrl)), {}, settingsFile()});
      app::AppModel& model = program.appModel();
      QObject::connect(&model, &app::AppModel::changed, &model, [&] {
        states.push_back(model.state());
        if (model.state() == 4) program.window()->close();
      });
      QVERIFY(program.load());
      QCOMPARE(QGuiApplication::exec(), 0);
    }
    // The start-up query answers "landed" first; then the running service is heard.
    QCOMPARE(states, std::vector<int>({6, 4}));
    QVERIFY(bridge::runs(install, service));
  }
};

}  // namespace vortane::runner

int main(int argc, char** argv) {
  // The pipes go to a private folder, set before any thread starts.
  QTemporaryDir runtime;
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("VORTANE_RUNTIME_DIR", runtime.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  vortane::runner::HubProgramTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "hub_program_test.moc"
