#pragma once

// The program on the desktop while it runs: a tray icon (its look and tooltip follow the
// tunnel; a click or "Show window" brings the window back, "Turn off" lands a tunnel that is
// up, "Quit" ends the program) and a notification when the tunnel goes up, is lost or fails to
// start, while the window is not the active one. Where the desktop has no tray, nothing of it
// shows and the window works as without it.

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSystemTrayIcon>

#include "host/runner/desktop/presence_rules.h"
#include "tessaro/models/app_model.h"

namespace vortane::runner {

class TrayPresence : public QObject {
  Q_OBJECT

 public:
  TrayPresence(app::AppModel& model, QQuickWindow& window);

 private:
  PresenceView view() const;
  void update();
  void showWindow();

  app::AppModel& model_;
  QPointer<QQuickWindow> window_;
  QMenu menu_;
  QAction* turnOff_ = nullptr;
  QSystemTrayIcon icon_;
  PresenceView shown_;
};

}  // namespace vortane::runner
