#pragma once

// What the desktop is told while the window may be out of sight: the tray's look and tooltip,
// and which changes of the tunnel are worth a notification (up, lost or reconnecting, a start
// that failed; never the user's own stop).

#include <QString>

namespace vortane::runner {

// What the window shows, as far as the desktop cares.
struct PresenceView {
  int state = 6;  // the service's state number (6: stoped)
  bool reconnecting = false;
  QString stateText;
  QString siteName;
  QString failureText;  // empty when there is no failure to tell
};

enum class TrayLook { landed, between, airborne, failed };

TrayLook trayLook(const PresenceView& view);
// "airborne · Ohio, North America", and the failure line under it when there is one.
QString trayTooltip(const PresenceView& view);
// The notification's text for the change from `before` to `now`, or empty for none.
QString noticeFor(const PresenceView& before, const PresenceView& now);

}  // namespace vortane::runner
