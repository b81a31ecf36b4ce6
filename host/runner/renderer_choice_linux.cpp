#include <glob.h>

#include "host/runner/renderer_choice.h"

namespace vortane::runner {

// A GPU driver gives the system a DRM render node.
bool hasGpuDriver() {
  glob_t found{};
  const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

}  // namespace vortane::runner
