#pragma once

// Which Qt Quick renderer the window asks for. A window of flat shapes needs no GPU: where the
// system has no GPU driver, OpenGL would be emulated on the CPU, and Qt's software renderer
// draws the window in half the time and less than half the memory.

namespace vortane::runner {

// Asks for the software renderer when nobody chose a renderer and the system has no GPU
// driver. Before the first window is made.
void chooseRenderer();

// Whether the system has a GPU driver that Qt could draw with.
bool hasGpuDriver();

}  // namespace vortane::runner
