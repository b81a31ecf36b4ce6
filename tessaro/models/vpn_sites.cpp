#include "tessaro/models/vpn_sites.h"

namespace vortane::app {

const std::vector<VPNSite>& vpnSites() {
  static const std::vector<VPNSite> sites = {
      {".use1", "Ohio, North America"}, {".usw1", "Oregon, North America"},
      {".eu01", "Paris, Europe"},       {".as02", "Singapore, Asia"},
      {".as01", "Tokyo, Asia"},
  };
  return sites;
}

const VPNSite* findSite(const QString& id) {
  for (const VPNSite& site : vpnSites()) {
    if (site.id == id) return &site;
  }
  return nullptr;
}

}  // namespace vortane::app
