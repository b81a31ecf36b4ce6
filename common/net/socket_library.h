#pragma once

namespace vortane {

// Starts the system's socket library where it needs starting; the result is not looked at.
void startSocketLibrary();

}  // namespace vortane
