/*
 * Reads the two clocks on Windows: the tick count includes time asleep, the unbiased interrupt
 * time leaves it out.
 */
#include <windows.h>

#include "service/netwatch/sleep/sleep_gap.h"

namespace vortane::netwatch {

std::chrono::milliseconds clockThroughSleep() {
  return std::chrono::milliseconds(GetTickCount64());
}

std::chrono::milliseconds clockAwakeOnly() {
  ULONGLONG hundredNanoseconds = 0;
  QueryUnbiasedInterruptTime(&hundredNanoseconds);
  // The count is in units of 100 ns, so 10000 make a millisecond.
  return std::chrono::milliseconds(hundredNanoseconds / 10000);
}

}  // namespace vortane::netwatch
