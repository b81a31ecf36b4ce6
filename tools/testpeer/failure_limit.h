#pragma once

// How many failed exchanges the peer takes from one source address in a minute: one PIN guess
// per exchange is all an active attacker gets, and this bounds how many of those come per
// minute. Connections that never tried an exchange do not count.

#include <chrono>
#include <deque>
#include <map>
#include <string>

namespace vortane::testpeer {

class FailureLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFailuresPerMinute = 5;
  static constexpr std::chrono::seconds kWindow{60};

  // Whether `source` may try another exchange at `now`.
  bool allows(const std::string& source, Clock::time_point now);
  // Counts one failed exchange of `source`; how many it has in the window now.
  int noteFailure(const std::string& source, Clock::time_point now);

 private:
  void forgetOld(std::deque<Clock::time_point>& failures, Clock::time_point now);

  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace vortane::testpeer
