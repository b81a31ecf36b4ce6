#include "service/discovery/scan_type.h"

namespace vortane {

std::vector<ProviderKind> providersForScanType(int scanType) {
  switch (scanType) {
    case 1:
      return {ProviderKind::lan, ProviderKind::inet, ProviderKind::lan};
    case 2:
      return {ProviderKind::inet, ProviderKind::lan};
    case 3:
      return {ProviderKind::lan};
    default:
      return {};
  }
}

}  // namespace vortane
