#include "tessaro/models/about_links.h"

#include "common/settings/settings.h"

namespace vortane::app {

QString AboutLinks::webSite() const {
  return QString::fromStdString(settings::webSiteAddress());
}

QString AboutLinks::xProfile() const {
  return QString::fromStdString(settings::xProfileAddress());
}

QString AboutLinks::discordInvite() const {
  return QString::fromStdString(settings::discordInviteAddress());
}

}  // namespace vortane::app
