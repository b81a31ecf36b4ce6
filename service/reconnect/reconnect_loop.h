#pragma once

// After a loss, looks for the peer again until a session runs or the run ends: one search at a
// time on a thread of its own, when the gate says an attempt is due. Told of losses by the
// run and of the network by the follower; stopped and joined by its owner.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "common/pipes/state_codes.h"
#include "service/reconnect/network_gate.h"
#include "service/reconnect/reconnect_clock.h"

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
  // The run's state once no set-up is in progress (a phone found meanwhile may be setting up).
  using SettledState = std::function<ServiceState()>;
  // One search for the peer; returns once a set-up has ended or nobody answered.
  using Search = std::function<void()>;

  ReconnectLoop(SettledState settledState, Search searchOnce, ReconnectClock& clock,
                std::uint32_t seed);
  ~ReconnectLoop() override { stop(); }
  ReconnectLoop(const ReconnectLoop&) = delete;
  ReconnectLoop& operator=(const ReconnectLoop&) = delete;

  // Starts the loop's thread, which waits for a loss.
  void start();
  // A session was lost and its tunnel is held: attempts begin at once.
  void lost();
  // The run ends: no attempt starts any more; returns once an attempt in progress is over and
  // the thread has ended.
  void stop();

  void setUsable(bool usable) override;
  void setAsleep(bool asleep) override;
  void changed() override;

 private:
  void run();
  // One attempt, outside the lock: what the run's state says afterwards.
  void attempt(std::unique_lock<std::mutex>& lock);

  const SettledState settledState_;
  const Search searchOnce_;
  ReconnectClock& clock_;
  std::mutex lock_;
  std::condition_variable wake_;
  NetworkGate gate_;  // guarded by lock_
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vortane
