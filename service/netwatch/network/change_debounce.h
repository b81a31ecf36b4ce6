#pragma once

// A burst of network changes (a link coming up brings its addresses and routes one message at
// a time) is judged once: 200 ms after the last change, or 2 s after the first when the burst
// goes on.

#include <chrono>
#include <optional>

namespace vortane::netwatch {

class ChangeDebounce {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kQuiet{200};
  static constexpr std::chrono::milliseconds kLongest{2000};

  void changed(Time now);
  // When the pending burst is to be judged; empty when nothing is pending.
  std::optional<Time> due() const;
  // True, once, when a pending burst is due at `now`.
  bool take(Time now);

 private:
  std::optional<Time> first_;
  Time last_{};
};

}  // namespace vortane::netwatch
