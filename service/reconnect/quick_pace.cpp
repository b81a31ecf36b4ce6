#include "service/reconnect/quick_pace.h"

#include <algorithm>

namespace vortane {

QuickPace::Time QuickPace::pacedFrom(Time start) {
  std::uniform_int_distribution<long> wait(kClosest.count(), (kEvery + kEvery / 4).count());
  return start + std::chrono::milliseconds(wait(random_));
}

void QuickPace::begin(Time now) {
  // The loss's own search may spend its first seconds on the local network: the last peer is
  // asked at once.
  lastStart_ = now - kEvery;
  due_ = now;
}

void QuickPace::started(Time now) {
  lastStart_ = now;
  due_ = pacedFrom(now);
}

void QuickPace::networkMoved(Time now) {
  due_ = std::min(due_, std::max(now, lastStart_ + kClosest));
}

}  // namespace vortane
