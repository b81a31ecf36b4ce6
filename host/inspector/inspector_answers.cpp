#include "host/inspector/inspector_answers.h"

#include <QStringList>
#include <QVariant>

#include "host/inspector/item_finder.h"

namespace vortane::inspector {

void InspectorAnswers::stateShown(int state, int error) {
  if (!states_.isEmpty()) states_ += ';';
  states_ += QByteArray::number(state) + ' ' + QByteArray::number(error);
}

void InspectorAnswers::frameDrawn(qint64 millisecondsSinceEpoch) {
  if (firstFrame_ == "none") firstFrame_ = QByteArray::number(millisecondsSinceEpoch);
}

QByteArray InspectorAnswers::answer(const QByteArray& request) const {
  const QStringList words = QString::fromUtf8(request).split(QLatin1Char(' '));
  const QString& verb = words.constFirst();
  if (verb == QLatin1String("where") && words.size() == 2) return where(words[1]);
  if (verb == QLatin1String("read") && words.size() == 3) return read(words[1], words[2]);
  if (verb == QLatin1String("states") && words.size() == 1) return states_;
  if (verb == QLatin1String("firstframe") && words.size() == 1) return firstFrame_;
  return "error: unknown request";
}

QByteArray InspectorAnswers::where(const QString& name) const {
  const QQuickItem* item = shownItem(window_, name);
  if (item == nullptr) return "none";
  const QPoint onScreen =
      item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  return QByteArray::number(onScreen.x()) + ' ' + QByteArray::number(onScreen.y());
}

QByteArray InspectorAnswers::read(const QString& name, const QString& property) const {
  const QQuickItem* item = shownItem(window_, name);
  if (item == nullptr) return "none";
  const QVariant value = item->property(property.toUtf8().constData());
  if (!value.isValid()) return "error: no such property";
  return value.toString().replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8();
}

}  // namespace vortane::inspector
