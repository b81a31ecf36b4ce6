#include "tools/testpeer/failure_limit.h"

namespace vortane::testpeer {

void FailureLimit::forgetOld(std::deque<Clock::time_point>& failures, Clock::time_point now) {
  while (!failures.empty() && now - failures.front() >= kWindow) failures.pop_front();
}

bool FailureLimit::allows(const std::string& source, Clock::time_point now) {
  const auto found = failures_.find(source);
  if (found == failures_.end()) return true;
  forgetOld(found->second, now);
  if (found->second.empty()) {
    failures_.erase(found);  // the map holds only sources that failed lately
    return true;
  }
  return static_cast<int>(found->second.size()) < kFailuresPerMinute;
}

int FailureLimit::noteFailure(const std::string& source, Clock::time_point now) {
  std::deque<Clock::time_point>& failures = failures_[source];
  forgetOld(failures, now);
  failures.push_back(now);
  return static_cast<int>(failures.size());
}

}  // namespace vortane::testpeer
