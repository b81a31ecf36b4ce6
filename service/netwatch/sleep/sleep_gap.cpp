/*
 * Finds a sleep by how much the distance between two clocks grew since the last call.
 */
#include "service/netwatch/sleep/sleep_gap.h"

namespace vortane::netwatch {

bool SleepGap::slept(std::chrono::milliseconds throughSleep, std::chrono::milliseconds awakeOnly) {
  const std::chrono::milliseconds drift = throughSleep - awakeOnly;
  // The first call only sets the baseline. Later, drift going from 5000 to 7000 ms counts, to 6999
  // ms does not.
  const bool grew = lastDrift_ && drift - *lastDrift_ >= kLeast;
  lastDrift_ = drift;
  return grew;
}

}  // namespace vortane::netwatch
