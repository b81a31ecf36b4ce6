#pragma once

// One run of the tunnel service, as main makes it: its phase, the state it reports, the PIN it
// holds, the discovery that finds the peer, the session that makes and holds the tunnel, the
// network follower and the reconnect loop. Every piece of the run's state and every thread it
// starts belongs to this object (or to one of its parts), and each part gets what it needs from
// it by reference. Decisions read the phase; the reporter only publishes. The run never ends the
// process: stop() returns the exit code to main. docs/threads.md has the table of threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "common/pipes/state_codes.h"
#include "service/control/command_line.h"
#include "service/control/state_reporter.h"
#include "service/discovery/discovery.h"
#include "service/reconnect/network_follower.h"
#include "service/reconnect/reconnect_clock.h"
#include "service/reconnect/reconnect_loop.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/session/session.h"
#include "service/tunnel/session/tunnel_system.h"

namespace vortane {

class ServiceRun final : private SessionHost {
 public:
  // `system` makes adapters and leak rules; it outlives the run. The PIN of `arguments` is
  // hashed here and wiped.
  ServiceRun(TunnelSystem& system, ServiceArguments& arguments);
  ~ServiceRun() override;
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  // Reports `discovering` and starts looking as the scan type says (an internet lookup of scan
  // types 1 and 2 runs here until it has offered a gateway; the set-up runs on the session's
  // thread). A scan type that names no provider reports `stoped` at once. False when the run
  // cannot start at all (nothing is reported then).
  bool start();
  // A value from the command pipe: 0 stops the run, anything else asks for the state again.
  void onCommand(std::int32_t value);
  // `stoped` has been reported: the run ended by itself, or its stop is done.
  bool ended() const { return reporter_.ended(); }
  // The stop sequence, on main's thread once the command server has returned: `stopping`, the
  // tunnel or discovery ended, `stoped`; then every thread is joined. The exit code.
  int stop();

  Phase phase() const { return phase_.now(); }

 private:
  // After this long without a session, a reconnect's states carry a word for the user.
  static constexpr std::chrono::seconds kStillTryingAfter{20};

  // SessionHost
  void reportState(ServiceState state, ServiceErrorCode error) override;
  void endDiscovery() override;
  void sessionUp() override;
  void peerServed(const LastPeer& peer) override;
  void searchAgain() override;
  void sessionLost() override;
  ServiceErrorCode reconnectCause() override;
  void runOver() override;
  bool reconnecting() const;
  // Between two searches: the word for the user kept up to date, and the last peer tried again.
  void betweenAttempts();
  void rewordReconnect();
  // What the system's check says of a sign-in page (from the network watch's thread).
  void signInPage(bool seen);

  RunPhase phase_;
  StateReporter reporter_;
  const int scanType_;
  // The PIN's digest in locked memory, for as long as the run may make its tunnel again.
  PinKeys keys_;
  Session session_;
  Discovery discovery_;
  SteadyClock clock_;
  ReconnectLoop reconnect_;
  NetworkFollower follower_;
  std::atomic<bool> started_{false};
  std::atomic<bool> signInPage_{false};
  std::mutex lossLock_;
  std::chrono::steady_clock::time_point lostAt_;  // guarded by lossLock_
  std::atomic<bool> began_{false};                // `discovering` was reported
  std::once_flag stopped_;
};

}  // namespace vortane
