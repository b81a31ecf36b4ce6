#pragma once

#include <vector>

namespace vortane {

enum class ProviderKind { lan, inet };

// The providers a scan type starts, in order; empty for a scan type that is not valid.
//   1: local network, internet, local network again
//   2: internet, local network
//   3: local network (the internet follows from the fallback timer)
std::vector<ProviderKind> providersForScanType(int scanType);

}  // namespace vortane
