#pragma once

// The about page's three addresses, from the program's settings.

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

 public:
  using QObject::QObject;
  QString webSite() const;
  QString xProfile() const;
  QString discordInvite() const;
};

}  // namespace vortane::app
