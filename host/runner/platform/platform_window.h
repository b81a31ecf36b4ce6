#pragma once

// What the host program does that only one system has: on Windows it takes its parent's
// console for diagnostic output and gives its window the dark frame when the user's apps are
// dark. On Linux the window draws its own frame and the console is inherited: both do nothing.

namespace vortane::runner {

void attachParentConsole();
// `nativeWindow`: the system's handle of the top-level window.
void applySystemTheme(void* nativeWindow);

}  // namespace vortane::runner
