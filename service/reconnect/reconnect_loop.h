#pragma once

// After a loss, looks for the peer again until a session runs or the run ends: one search at a
// time on a thread of its own, when the gate says an attempt is due; and, on a second thread,
// a quick try about every second while there is a network (the last peer, directly: a peer that
// is back is back within a second or so, whatever the searches' schedule). Told of losses by
// the run and of the network by the follower; both threads are stopped and joined by it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "service/reconnect/network_gate.h"
#include "service/reconnect/quick_pace.h"
#include "service/reconnect/reconnect_clock.h"
#include "service/tunnel/session/run_phase.h"

namespace vortane {

// How the follower tells the loop of the network.
class GateEvents {
 public:
  virtual ~GateEvents() = default;
  virtual void setUsable(bool usable) = 0;
  virtual void setAsleep(bool asleep) = 0;
  // A change that may let an attempt succeed now.
  virtual void changed() = 0;
};

class ReconnectLoop final : public GateEvents {
 public:
  // The run's phase once no set-up is in progress (a phone found meanwhile may be setting up).
  using SettledState = std::function<Phase()>;
  // One search for the peer; returns once a set-up has ended or nobody answered.
  using Search = std::function<void()>;
  // One quick try; returns once it has ended. Empty: no quick tries.
  using QuickTry = std::function<void()>;

  ReconnectLoop(SettledState settledState, Search searchOnce, QuickTry quickTry,
                ReconnectClock& clock, std::uint32_t seed);
  ~ReconnectLoop() override { stop(); }
  ReconnectLoop(const ReconnectLoop&) = delete;
  ReconnectLoop& operator=(const ReconnectLoop&) = delete;

  // Starts the loop's thread, which waits for a loss.
  void start();
  // A session was lost and its tunnel is held: attempts begin at once.
  void lost();
  // A session runs again: no attempt is wanted any more.
  void up();
  // The run ends: no attempt starts any more; returns once an attempt in progress is over and
  // the thread has ended.
  void stop();

  void setUsable(bool usable) override;
  void setAsleep(bool asleep) override;
  void changed() override;

 private:
  void run();
  void runQuickTries();
  // One attempt, outside the lock: what the run's phase says afterwards.
  void attempt(std::unique_lock<std::mutex>& lock);
  // After the gate heard of the network; lock_ held.
  void networkNews();

  const SettledState settledState_;
  const Search searchOnce_;
  const QuickTry quickTry_;
  ReconnectClock& clock_;
  std::mutex lock_;
  std::condition_variable wake_;
  NetworkGate gate_;  // guarded by lock_
  QuickPace pace_;    // guarded by lock_
  bool stopping_ = false;
  std::thread thread_;
  std::thread quickThread_;
};

}  // namespace vortane
