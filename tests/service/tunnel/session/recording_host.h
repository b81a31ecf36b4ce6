#pragma once

// The run as a session's tests see it: every report kept in order; the state either follows
// the reports or stays where the test put it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "service/tunnel/session/session_host.h"

namespace vortane::testing_session {

class RecordingHost final : public SessionHost {
 public:
  using Report = std::pair<ServiceState, ServiceErrorCode>;

  explicit RecordingHost(std::optional<ServiceState> fixed = std::nullopt) : fixed_(fixed) {}

  void reportState(ServiceState state, ServiceErrorCode error) override {
    const std::lock_guard guard(lock_);
    reports_.emplace_back(state, error);
    current_ = state;
    changed_.notify_all();
  }
  ServiceState currentState() override {
    const std::lock_guard guard(lock_);
    return fixed_.value_or(current_);
  }
  void endDiscovery() override { ++discoveryEnded; }
  void sessionLost() override { ++lost; }
  ServiceErrorCode reconnectCause() override { return ServiceErrorCode::connectionLost; }

  // Waits (up to `limit`) until `state` was reported; all reports so far.
  std::vector<Report> waitFor(ServiceState state, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, limit, [&] {
      for (const Report& report : reports_) {
        if (report.first == state) return true;
      }
      return false;
    });
    return reports_;
  }
  std::vector<Report> reports() {
    const std::lock_guard guard(lock_);
    return reports_;
  }

  int discoveryEnded = 0;
  int lost = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  ServiceState current_ = ServiceState::discovering;
  std::optional<ServiceState> fixed_;
};

}  // namespace vortane::testing_session
