#include "host/runner/platform/platform_window.h"

namespace vortane::runner {

void attachParentConsole() {}

void applySystemTheme(void* /*nativeWindow*/) {}

}  // namespace vortane::runner
