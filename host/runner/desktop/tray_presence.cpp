#include "host/runner/desktop/tray_presence.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "common/pipes/state_codes.h"

namespace vortane::runner {
namespace {

constexpr int kIconSize = 64;

// One of our one-colour pictures in the colour of the look, so the looks differ at a glance.
QIcon lookIcon(TrayLook look) {
  struct Picture {
    const char* file;
    QColor colour;
  };
  static const Picture kPictures[] = {
      {"airplane.circle.fill.svg", QColor(0x9a, 0xa0, 0xa6)},      // landed
      {"airplane.departure.svg", QColor(0x3d, 0x5a, 0xfe)},        // in between
      {"airplane.svg", QColor(0x1e, 0x8e, 0x3e)},                  // airborne
      {"questionmark.circle.fill.svg", QColor(0xc5, 0x22, 0x1f)},  // failed
  };
  const Picture& picture = kPictures[static_cast<int>(look)];
  QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QSvgRenderer(QStringLiteral(":/app/assets/icons/") + QLatin1String(picture.file))
      .render(&painter);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), picture.colour);
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

TrayPresence::TrayPresence(app::AppModel& model, QQuickWindow& window)
    : model_(model), window_(&window) {
  menu_.addAction(QStringLiteral("Show window"), this, &TrayPresence::showWindow);
  turnOff_ = menu_.addAction(QStringLiteral("Turn off"), &model_, &app::AppModel::shutdown);
  menu_.addAction(QStringLiteral("Quit"), qApp, &QCoreApplication::quit);
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) showWindow();
  });
  connect(&model_, &app::AppModel::changed, this, &TrayPresence::update);
  shown_ = view();
  update();
  if (QSystemTrayIcon::isSystemTrayAvailable()) icon_.show();
}

PresenceView TrayPresence::view() const {
  return {model_.state(), model_.reconnecting(), model_.stateText(), model_.siteName(),
          model_.failureText()};
}

void TrayPresence::update() {
  const PresenceView now = view();
  icon_.setIcon(lookIcon(trayLook(now)));
  icon_.setToolTip(trayTooltip(now));
  turnOff_->setVisible(now.state != static_cast<int>(ServiceState::stoped));
  const QString notice = noticeFor(shown_, now);
  shown_ = now;
  // The window in front says it already; without a tray there is nothing to say it with.
  // (Without a window manager a window taken off the screen may still count as active.)
  const bool windowActive = window_ && window_->isActive() && window_->isExposed();
  if (!notice.isEmpty() && !windowActive && icon_.isVisible()) {
    icon_.showMessage(QStringLiteral("VORTANEᴴᵁᴮ!"), notice, QSystemTrayIcon::Information);
  }
}

void TrayPresence::showWindow() {
  if (!window_) return;
  // A window taken off the screen behind Qt's back (minimised, or unmapped) still counts as
  // shown: hidden first, it is mapped again.
  if (!window_->isExposed()) window_->hide();
  window_->showNormal();
  window_->raise();
  window_->requestActivate();
}

}  // namespace vortane::runner
