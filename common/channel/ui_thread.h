#pragma once

// How work reaches the UI thread: a poster runs a task there later, in the order posted. Any
// thread may post; the program's event loop (a queued invocation under Qt) or a test's loop
// runs the tasks.

#include <functional>

namespace vortane::channels {

using UiTask = std::function<void()>;
using UiPoster = std::function<void(UiTask task)>;

}  // namespace vortane::channels
