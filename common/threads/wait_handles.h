#pragma once

// One wait on several of the system's waitable handles at once: descriptors that become readable
// on Linux, objects that become signalled on Windows. What the stop, the wake events, sockets'
// events and devices give to wait on.

#include <chrono>
#include <cstdint>
#include <optional>

namespace vortane {

using WaitDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until one of `handles` is ready or `deadline` passes (none: no limit). The index of the
// first ready handle, -1 at the deadline, -2 when the wait failed.
int waitForAny(const std::intptr_t* handles, int count, WaitDeadline deadline);

// Milliseconds from now until `deadline` for a system wait: -1 for none (forever), 0 once past,
// rounded up so that a wait never ends just before its deadline.
int millisecondsUntil(WaitDeadline deadline);

}  // namespace vortane
