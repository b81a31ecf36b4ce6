#pragma once

// The inspector's local socket: open to this user alone (by the socket's access rights, and by
// the peer's user on every connection), one answer line for every request line.

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include "host/inspector/inspector_answers.h"

namespace vortane::inspector {

class InspectorServer : public QObject {
 public:
  explicit InspectorServer(const InspectorAnswers& answers);

  // False, with the reason on the error output, when nothing can listen at `path`.
  bool listen(const QString& path);

 private:
  void takeConnections();
  void answerLines(QLocalSocket* socket);

  const InspectorAnswers& answers_;
  QLocalServer server_;
};

}  // namespace vortane::inspector
