// Renders the real window in the states a reviewer looks at and writes them as PNGs:
//   vortane-shots OUT_DIR             landed, discovering, airborne, failed (a wrong PIN),
//                                     failed without leak protection, reconnecting (lost,
//                                     still trying, a sign-in page), the PIN
//                                     dialog with three digits, the sharing changed while
//                                     airborne (protected), the about page
//   vortane-shots --grab WINDOW FILE  writes the X window WINDOW (any program's) as a PNG
// Run it on a real display (xcb, e.g. under Xvfb): offscreen rendering drops parts of the look.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QScreen>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>

#include "tools/screenshots/screen_rig.h"

Q_IMPORT_QML_PLUGIN(appPlugin)

namespace {

using vortane::ServiceErrorCode;
using vortane::ServiceState;
using vortane::screens::ScreenRig;

bool save(ScreenRig& rig, const QDir& folder, const char* name) {
  rig.settle(700);
  const QString path = folder.filePath(QString::fromLatin1(name) + ".png");
  const bool saved = rig.window()->grabWindow().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

int shoot(const QString& out) {
  ScreenRig rig;
  if (!rig.load()) return 1;
  QDir folder(out);
  folder.mkpath(QStringLiteral("."));
  bool ok = true;
  using enum ServiceState;
  const struct {
    ServiceState state;
    ServiceErrorCode error;
    const char* name;
  } states[] = {{stoped, ServiceErrorCode::none, "landed"},
                {discovering, ServiceErrorCode::none, "discovering"},
                {started, ServiceErrorCode::none, "airborne"},
                {stoped, ServiceErrorCode::controlFailed, "failed"},
                {stoped, ServiceErrorCode::leakProtectionFailed, "failed-leak-protection"},
                {discovering, ServiceErrorCode::connectionLost, "reconnecting"},
                {discovering, ServiceErrorCode::stillTrying, "reconnecting-still-trying"},
                {discovering, ServiceErrorCode::signInRequired, "reconnecting-sign-in"}};
  for (const auto& shot : states) {
    ok = rig.report(shot.state, shot.error) && save(rig, folder, shot.name) && ok;
  }
  ok = rig.report(stoped) && ok;
  ok = rig.click(QStringLiteral("connectSwitch")) && ok;
  rig.settle(400);
  for (const char digit : {'1', '2', '3'}) QTest::keyClick(rig.window(), digit);
  ok = save(rig, folder, "pin-dialog") && ok;
  for (const char digit : {'4', '5', '6', '7', '8'}) QTest::keyClick(rig.window(), digit);
  rig.settle(400);
  ok = rig.report(started, ServiceErrorCode::protectedSignIn) && ok;
  ok = rig.click(QStringLiteral("shareLocalNetwork")) && ok;
  ok = save(rig, folder, "sharing-changed") && ok;
  ok = rig.report(stoped) && ok;
  ok = rig.click(QStringLiteral("leftArrow")) && ok;
  ok = save(rig, folder, "about") && ok;
  return ok ? 0 : 1;
}

int grab(const QString& window, const QString& file) {
  const QPixmap picture =
      QGuiApplication::primaryScreen()->grabWindow(window.toULongLong(nullptr, 0));
  return !picture.isNull() && picture.save(file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  QQuickStyle::setStyle(QStringLiteral("Material"));
  const QStringList arguments = QGuiApplication::arguments().mid(1);
  if (arguments.size() == 1) return shoot(arguments[0]);
  if (arguments.size() == 3 && arguments[0] == QLatin1String("--grab")) {
    return grab(arguments[1], arguments[2]);
  }
  std::fprintf(stderr, "usage: vortane-shots OUT_DIR | --grab WINDOW FILE\n");
  return 2;
}
