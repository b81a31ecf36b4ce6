#pragma once

// The system's random source, but only for as many draws as a test allows: every draw after
// those fails, as a broken generator would.

#include <atomic>
#include <limits>

#include "service/tunnel/crypto/random_source.h"

namespace vortane::testing_random {

class FailingRandom final : public RandomSource {
 public:
  explicit FailingRandom(int goodDraws = std::numeric_limits<int>::max()) : left_(goodDraws) {}

  bool fill(std::uint8_t* buffer, std::uint32_t length) override {
    if (left_.fetch_sub(1) <= 0) return false;
    return fillRandom(buffer, length);
  }
  // From now on every draw fails.
  void failFromNow() { left_ = 0; }
  int drawsLeft() const { return left_.load(); }

 private:
  std::atomic<int> left_;
};

}  // namespace vortane::testing_random
