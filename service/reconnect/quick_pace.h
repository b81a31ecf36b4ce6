#pragma once

// When the next quick try of the last peer may start, decided without threads or a clock of its
// own. Tries are paced from one start to the next (a try that waits out its connect limit does
// not push the next one back): about once a second, each wait varied by a quarter either way.
// The network's return or change brings the next try forward to that moment, but never closer
// than three quarters of the pace to the try before: however often the network changes, there
// is never more than one try in that time.

#include <chrono>
#include <cstdint>
#include <random>

namespace vortane {

class QuickPace {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kEvery{1000};
  static constexpr std::chrono::milliseconds kClosest{kEvery * 3 / 4};

  explicit QuickPace(std::uint32_t seed) : random_(seed) {}

  // A loss now: quick tries are wanted, the first at once.
  void begin(Time now);
  // A try starts now.
  void started(Time now);
  // The network came back or changed now: a try is worth making at once.
  void networkMoved(Time now);
  Time due() const { return due_; }

 private:
  Time pacedFrom(Time start);

  std::mt19937 random_;
  Time due_{};
  Time lastStart_{};
};

}  // namespace vortane
