#pragma once

// What the test inspector answers, one request line at a time, about a window and the state
// reports it took:
//   where NAME           "X Y", the centre of the shown item of that objectName on the screen
//   read NAME PROPERTY   the property's value as text, a line break written as \n
//   states               every state report taken, oldest first: "S E;S E;..."
//   firstframe           when the window's first frame was drawn, in milliseconds since 1970
// An item that is not shown is "none"; anything else is "error: ..." and changes nothing.

#include <QByteArray>
#include <QQuickWindow>
#include <QString>

namespace vortane::inspector {

class InspectorAnswers {
 public:
  explicit InspectorAnswers(const QQuickWindow& window) : window_(window) {}

  void stateShown(int state, int error);
  // Only the first frame is kept.
  void frameDrawn(qint64 millisecondsSinceEpoch);
  QByteArray answer(const QByteArray& request) const;

 private:
  QByteArray where(const QString& name) const;
  QByteArray read(const QString& name, const QString& property) const;

  const QQuickWindow& window_;
  QByteArray states_;
  QByteArray firstFrame_ = "none";
};

}  // namespace vortane::inspector
