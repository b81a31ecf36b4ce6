#pragma once

// The virtual adapter facility.
//
// loadWintun: binds the adapter library once per process (Windows: wintun.dll from the
// program's own folder or the system folder, all 14 entry points; Linux: checks that the TUN
// device can be opened). 0 when bound, also when it already was; -1 on failure with the
// system's error value of the failing step still set.
// unloadWintun: always 0; releases the binding if there is one.

namespace vortane {

int loadWintun();
int unloadWintun();

}  // namespace vortane
