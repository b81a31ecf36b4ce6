#include "host/runner/platform_window.h"

namespace vortane::runner {

void attachParentConsole() {}

void applySystemTheme(void* /*nativeWindow*/) {}

}  // namespace vortane::runner
