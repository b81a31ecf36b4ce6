#pragma once

// The gateway regions the user can pick, in display order (not sorted by id). Entry 0 is the
// default site.

#include <QString>
#include <vector>

namespace vortane::app {

struct VPNSite {
  QString id;    // the suffix the service sends its peer, e.g. ".use1"
  QString name;  // e.g. "Ohio, North America"
};

const std::vector<VPNSite>& vpnSites();

// The catalogue entry with `id`, or null.
const VPNSite* findSite(const QString& id);

}  // namespace vortane::app
