#include "service/reconnect/reconnect_schedule.h"

namespace vortane {

std::chrono::milliseconds reconnectDelay(int attempt, std::mt19937& random) {
  if (attempt <= 0) return std::chrono::milliseconds(0);
  constexpr int kDoublings = 5;
  constexpr long kLongestMs = 30000;
  const long base = attempt <= kDoublings ? 1000L << (attempt - 1) : kLongestMs;
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  return std::chrono::milliseconds(static_cast<long>(static_cast<double>(base) * jitter(random)));
}

}  // namespace vortane
