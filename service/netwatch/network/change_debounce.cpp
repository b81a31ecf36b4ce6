/*
 * Keeps just the first and last time of a burst: changed() moves the last, due() works out the
 * deadline from both, and take() ends the burst by clearing the first.
 */
#include "service/netwatch/network/change_debounce.h"

#include <algorithm>

namespace vortane::netwatch {

void ChangeDebounce::changed(Time now) {
  if (!first_) first_ = now;
  last_ = now;
}

std::optional<ChangeDebounce::Time> ChangeDebounce::due() const {
  if (!first_) return std::nullopt;
  // With changes at 0 and 150 ms the burst is due at 350 ms; with one every 100 ms it is due at
  // 2000 ms.
  return std::min(last_ + kQuiet, *first_ + kLongest);
}

bool ChangeDebounce::take(Time now) {
  const std::optional<Time> when = due();
  if (!when || now < *when) return false;
  first_.reset();
  return true;
}

}  // namespace vortane::netwatch
