#include "host/runner/desktop/presence_rules.h"

#include "common/pipes/state_codes.h"

namespace vortane::runner {
namespace {

bool is(const PresenceView& view, ServiceState state) {
  return view.state == static_cast<int>(state);
}

}  // namespace

TrayLook trayLook(const PresenceView& view) {
  if (is(view, ServiceState::started)) return TrayLook::airborne;
  // Reconnecting is on its way back, not a failure.
  if (view.reconnecting) return TrayLook::between;
  if (!view.failureText.isEmpty()) return TrayLook::failed;
  if (is(view, ServiceState::stoped)) return TrayLook::landed;
  return TrayLook::between;
}

QString trayTooltip(const PresenceView& view) {
  QString text = view.stateText + QStringLiteral(" · ") + view.siteName;
  if (!view.failureText.isEmpty()) text += QLatin1Char('\n') + view.failureText;
  return text;
}

QString noticeFor(const PresenceView& before, const PresenceView& now) {
  if (is(now, ServiceState::started) && !is(before, ServiceState::started)) {
    return QStringLiteral("The tunnel is up: ") + now.siteName + QLatin1Char('.');
  }
  // The loss, and each new word for the user while reconnecting (still trying, sign in).
  if (now.reconnecting && now.failureText != before.failureText) return now.failureText;
  if (is(now, ServiceState::stoped) && !is(before, ServiceState::stoped)) {
    // The user's own stop passes through stopping and is no news.
    if (!now.failureText.isEmpty()) return now.failureText;
    if (!is(before, ServiceState::stopping)) return QStringLiteral("The tunnel went down.");
  }
  return {};
}

}  // namespace vortane::runner
