#include "host/runner/platform/theme_watch.h"

namespace vortane::runner {

// The window draws its own frame on Linux: the system has nothing to recolour.
void followSystemTheme(QWindow* /*window*/) {}

}  // namespace vortane::runner
