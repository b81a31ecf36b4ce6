#pragma once

// What the about page shows of the program: its three addresses (from the program's settings)
// and its version (the build's).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace vortane::app {

class AboutLinks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString webSite READ webSite CONSTANT)
  Q_PROPERTY(QString xProfile READ xProfile CONSTANT)
  Q_PROPERTY(QString discordInvite READ discordInvite CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)

 public:
  using QObject::QObject;
  QString webSite() const;
  QString xProfile() const;
  QString discordInvite() const;
  QString version() const { return QStringLiteral(VORTANE_VERSION); }
};

}  // namespace vortane::app
