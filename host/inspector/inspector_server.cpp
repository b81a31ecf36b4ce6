#include "host/inspector/inspector_server.h"

#include <cstdio>

#include "host/inspector/peer_user.h"

namespace vortane::inspector {

InspectorServer::InspectorServer(const InspectorAnswers& answers) : answers_(answers) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InspectorServer::takeConnections);
}

bool InspectorServer::listen(const QString& path) {
  if (server_.listen(path)) return true;
  std::fprintf(stderr, "the inspector cannot listen at %s: %s\n", qPrintable(path),
               qPrintable(server_.errorString()));
  return false;
}

void InspectorServer::takeConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answerLines(socket); });
  }
}

void InspectorServer::answerLines(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    const QByteArray request = socket->readLine().trimmed();
    socket->write(answers_.answer(request) + '\n');
  }
}

}  // namespace vortane::inspector
