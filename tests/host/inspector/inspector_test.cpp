// The test inspector over a small window: what each request is answered, and who may ask.

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <memory>

#include "host/inspector/inspector_answers.h"
#include "host/inspector/inspector_server.h"

namespace vortane::inspector {
namespace {

const char kWindow[] = R"(
import QtQuick
Window {
  width: 200; height: 100; visible: true
  Rectangle { objectName: "shown"; x: 10; y: 20; width: 40; height: 30 }
  Rectangle { objectName: "hidden"; visible: false; width: 10; height: 10 }
  Item { visible: false; Rectangle { objectName: "inHidden"; width: 10; height: 10 } }
  Rectangle { objectName: "outside"; x: 300; width: 10; height: 10 }
  Rectangle { objectName: "twice"; x: -50; width: 10; height: 10 }
  Rectangle { objectName: "twice"; x: 150; y: 60; width: 20; height: 20 }
  Text { objectName: "label"; x: 100; y: 50; text: "two\nlines" }
}
)";

// Connects as `uid` and sends one request: 0 when the connection is closed without an answer,
// 1 when an answer comes, 2 when it cannot connect at all.
int askAs(uid_t uid, const QString& path) {
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0) _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(2);
    if (write(fd, "states\n", 7) != 7) _exit(0);
    char reply[64];
    _exit(read(fd, reply, sizeof(reply)) > 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) QTest::qWait(20);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class InspectorTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QQmlComponent component(&engine_);
    component.setData(kWindow, QUrl());
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    QVERIFY2(window_ != nullptr, qPrintable(component.errorString()));
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    answers_ = std::make_unique<InspectorAnswers>(*window_);
    answers_->stateShown(6, 0);
    answers_->stateShown(0, 7);
    answers_->frameDrawn(1700000000123);
    answers_->frameDrawn(1700000000999);
  }

  void answersEachRequest_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    const auto at = [this](int x, int y) {
      return QByteArray::number(window_->x() + x) + ' ' + QByteArray::number(window_->y() + y);
    };
    QTest::newRow("a shown item") << QByteArray("where shown") << at(30, 35);
    QTest::newRow("hidden") << QByteArray("where hidden") << QByteArray("none");
    QTest::newRow("inside a hidden one") << QByteArray("where inHidden") << QByteArray("none");
    QTest::newRow("outside the window") << QByteArray("where outside") << QByteArray("none");
    QTest::newRow("the one that is shown") << QByteArray("where twice") << at(160, 70);
    QTest::newRow("no such item") << QByteArray("where missing") << QByteArray("none");
    QTest::newRow("a text") << QByteArray("read label text") << QByteArray("two\\nlines");
    QTest::newRow("a flag") << QByteArray("read hidden visible") << QByteArray("none");
    QTest::newRow("a number") << QByteArray("read shown width") << QByteArray("40");
    QTest::newRow("no such property")
        << QByteArray("read label nothing") << QByteArray("error: no such property");
    QTest::newRow("the states") << QByteArray("states") << QByteArray("6 0;0 7");
    QTest::newRow("the first frame") << QByteArray("firstframe") << QByteArray("1700000000123");
    for (const char* bad : {"", "where", "where a b", "read label", "STATES", "states now"}) {
      QTest::newRow(bad) << QByteArray(bad) << QByteArray("error: unknown request");
    }
  }
  void answersEachRequest() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QCOMPARE(answers_->answer(request), answer);
  }

  void servesItsUserAndRefusesOthers() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("inspector"));
    InspectorServer server(*answers_);
    QVERIFY(server.listen(path));
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther), 0);

    QLocalSocket own;
    own.connectToServer(path);
    QVERIFY(own.waitForConnected(2000));
    own.write("states\nwhere shown\n");
    QTRY_VERIFY(own.canReadLine());
    QCOMPARE(own.readLine(), QByteArray("6 0;0 7\n"));
    QTRY_VERIFY(own.canReadLine());
    QVERIFY(own.readLine().endsWith("\n"));

    if (geteuid() != 0) QSKIP("another user's connection needs root to make");
    constexpr uid_t kNobody = 65534;
    QCOMPARE(askAs(kNobody, path), 2);  // the socket's rights keep the stranger out
    // Were the rights wider, the peer's user still decides.
    QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFile::ExeOther);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::WriteOther);
    QCOMPARE(askAs(kNobody, path), 0);
  }

 private:
  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<InspectorAnswers> answers_;
};

}  // namespace vortane::inspector

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  vortane::inspector::InspectorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "inspector_test.moc"
