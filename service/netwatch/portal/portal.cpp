/*
 * Names a portal state for people to read; a value outside the enum gives a question mark.
 */
#include "service/netwatch/portal/portal.h"

namespace vortane::netwatch {

const char* portalText(Portal portal) {
  switch (portal) {
    case Portal::unknown:
      return "unknown";
    case Portal::none:
      return "no sign-in page";
    case Portal::signInRequired:
      return "a sign-in page";
  }
  return "?";
}

}  // namespace vortane::netwatch
