#pragma once

// The item a person would see under a name, for tools and tests that act on the window as a
// person does.

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace vortane::inspector {

// The first item of that objectName anywhere in the window (dialog contents included) that is
// visible and has its centre inside the window, or null.
QQuickItem* shownItem(const QQuickWindow& window, const QString& name);

// The item's centre in window coordinates.
QPointF centreInWindow(const QQuickItem& item);

}  // namespace vortane::inspector
