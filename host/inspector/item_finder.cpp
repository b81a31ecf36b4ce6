#include "host/inspector/item_finder.h"

namespace vortane::inspector {
namespace {

bool insideWindow(const QQuickWindow& window, const QQuickItem& item) {
  const QPointF centre = centreInWindow(item);
  return centre.x() >= 0 && centre.y() >= 0 && centre.x() < window.width() &&
         centre.y() < window.height();
}

QQuickItem* findIn(const QQuickWindow& window, QQuickItem* item, const QString& name) {
  if (!item->isVisible()) return nullptr;
  if (item->objectName() == name && insideWindow(window, *item)) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = findIn(window, child, name)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* shownItem(const QQuickWindow& window, const QString& name) {
  // From the top: popups live on the window's overlay, beside the content.
  QQuickItem* top = window.contentItem();
  if (top == nullptr) return nullptr;
  while (top->parentItem() != nullptr) top = top->parentItem();
  return findIn(window, top, name);
}

QPointF centreInWindow(const QQuickItem& item) {
  return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
}

}  // namespace vortane::inspector
