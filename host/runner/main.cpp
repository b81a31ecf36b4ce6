// The program the user starts: the window of the VPN client.

#include <QApplication>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include "host/bridge/service_process.h"
#include "host/runner/desktop/tray_presence.h"
#include "host/runner/hub_program.h"
#include "host/runner/inspector_loader.h"
#include "host/runner/platform/platform_window.h"
#include "host/runner/renderer_choice.h"

// The user-interface module is linked in, not loaded from disk.
Q_IMPORT_QML_PLUGIN(appPlugin)

int main(int argc, char** argv) {
  vortane::runner::attachParentConsole();
  vortane::runner::chooseRenderer();
  // An application of widgets: the tray icon's menu is one.
  QApplication application(argc, argv);
  QGuiApplication::setOrganizationName(QStringLiteral("Vortane"));
  QGuiApplication::setApplicationName(QStringLiteral("vortane-hub"));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QStringList arguments = QGuiApplication::arguments();
  arguments.removeFirst();
  vortane::runner::HubProgram program({vortane::bridge::servicePathBesideProgram(),
                                       QUrl(QString(vortane::app::kRootUrl)), arguments,
                                       QString()});
  if (!program.load()) return 1;
  vortane::runner::TrayPresence presence(program.appModel(), *program.window());
  vortane::runner::InspectorLoader inspector(*program.window(), program.hubModel());
  return QGuiApplication::exec();
}
