#include "host/runner/renderer_choice.h"

namespace vortane::runner {

// Windows always has a display driver, and Direct3D falls back to its own software device.
bool hasGpuDriver() {
  return true;
}

}  // namespace vortane::runner
