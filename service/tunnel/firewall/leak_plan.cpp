#include "service/tunnel/firewall/leak_plan.h"

#include <cstdio>

namespace vortane::firewall {

std::string addressText(const Endpoint& endpoint) {
  char text[48];
  const std::uint8_t* a = endpoint.address.data();
  if (endpoint.family == kIpv4) {
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
    return text;
  }
  // Full form, group by group: every reader takes it, and no shortening rules to get wrong.
  std::string full;
  for (int group = 0; group < 8; ++group) {
    std::snprintf(text, sizeof(text), group == 0 ? "%x" : ":%x", a[2 * group] << 8 | a[2 * group + 1]);
    full += text;
  }
  return full;
}

}  // namespace vortane::firewall
