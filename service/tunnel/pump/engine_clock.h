#pragma once

// The engine's two clocks: wall-clock seconds (compared with the peer's) and uptime
// milliseconds (for resend pacing, unaffected by clock changes).

#include <chrono>
#include <cstdint>

namespace vortane {

inline std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

inline std::uint64_t uptimeMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace vortane
