#pragma once

// The run as a session's tests see it: every report kept in order, what followed counted, and
// the run's phase, which the test may walk to where it needs it.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "service/tunnel/session/run_phase.h"
#include "service/tunnel/session/session.h"
#include "service/tunnel/session/session_host.h"

namespace vortane::testing_session {

class RecordingHost final : public SessionHost {
 public:
  using Report = std::pair<ServiceState, ServiceErrorCode>;

  void reportState(ServiceState state, ServiceErrorCode error) override {
    const std::lock_guard guard(lock_);
    reports_.emplace_back(state, error);
    changed_.notify_all();
  }
  void endDiscovery() override { ++discoveryEnded; }
  void sessionUp() override { ++up; }
  void peerServed(const LastPeer& peer) override {
    const std::lock_guard guard(lock_);
    served_.push_back(peer);
  }
  void searchAgain() override { ++searchedAgain; }
  void sessionLost() override { ++lost; }
  ServiceErrorCode reconnectCause() override { return ServiceErrorCode::connectionLost; }
  void runOver() override { ++over; }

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
  std::vector<LastPeer> served() {
    const std::lock_guard guard(lock_);
    return served_;
  }

  std::atomic<int> discoveryEnded{0};
  std::atomic<int> up{0};
  std::atomic<int> lost{0};
  std::atomic<int> over{0};
  std::atomic<int> searchedAgain{0};

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
  std::vector<LastPeer> served_;
};

// Offers the peer and waits until its set-up has ended (at once when it was refused).
inline bool offerAndSettle(Session& session, const RunPhase& phase, net::Socket socket,
                           bool localNetwork, const PeerIdentity& peer = {}) {
  const bool taken = session.offer(std::move(socket), localNetwork, peer);
  phase.waitUntil([](Phase now) { return !settingUp(now); });
  return taken;
}

}  // namespace vortane::testing_session
