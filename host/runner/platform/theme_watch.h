#pragma once

// Keeps the window's frame in the system's light or dark app mode while the program runs.

#include <QWindow>

namespace vortane::runner {

void followSystemTheme(QWindow* window);

}  // namespace vortane::runner
