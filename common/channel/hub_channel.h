#pragma once

// The channel on which the user interface and the native bridge talk.

namespace vortane::channels {

inline constexpr const char* kHubChannel = "vortane/hub";

}  // namespace vortane::channels
