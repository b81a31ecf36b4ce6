/*
 * Reads the two clocks on Linux, where CLOCK_BOOTTIME keeps counting through a suspend and
 * CLOCK_MONOTONIC stands still.
 */
#include <time.h>

#include "service/netwatch/sleep/sleep_gap.h"

namespace vortane::netwatch {
namespace {

std::chrono::milliseconds readClock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Nanoseconds are cut, not rounded: 1999999 ns adds 1 ms.
  return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

std::chrono::milliseconds clockThroughSleep() {
  return readClock(CLOCK_BOOTTIME);
}

std::chrono::milliseconds clockAwakeOnly() {
  return readClock(CLOCK_MONOTONIC);
}

}  // namespace vortane::netwatch
