#pragma once

// When the next attempt to make a lost tunnel again may start, decided without threads or a
// clock of its own: the reconnect loop tells it what happened and when, and asks.
//   - A loss: the first attempt at once.
//   - A failed attempt: the next after the schedule's wait.
//   - The schedule's wait counts only time with a network: while there is none, or the
//     computer sleeps, nothing is due; the moment either is over an attempt is due at once.
//   - A change of the network while waiting (one that may let an attempt succeed now): at once.
//   - A session that runs again, or the end of the run: nothing more is due.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

namespace vortane {

class NetworkGate {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // `seed` varies the schedule's waits (a fifth either way).
  explicit NetworkGate(std::uint32_t seed) : random_(seed) {}

  void lost(Time now);
  // An attempt begins now: it is no longer due.
  void attemptStarted();
  void attemptFailed(Time now);
  void up();
  // The run ends: nothing is ever due again, whatever follows.
  void over();

  void setUsable(bool usable, Time now);
  void setAsleep(bool asleep, Time now);
  void changed(Time now);

  bool open() const { return usable_ && !asleep_; }
  bool ended() const { return over_; }
  // A session is wanted back and there is a network to try it on.
  bool retrying() const { return wanted_ && !over_ && open(); }
  // When the next attempt may start; nothing while none is wanted or the gate is closed.
  std::optional<Time> nextAttempt() const;
  // Attempts begun since the last loss.
  int attempts() const { return attempts_; }

 private:
  void dueNow(Time now);

  std::mt19937 random_;
  bool wanted_ = false;   // a session was lost and none runs yet
  bool waiting_ = false;  // for the next attempt (not inside one)
  bool over_ = false;
  bool usable_ = true;
  bool asleep_ = false;
  int attempts_ = 0;
  Time due_{};
};

}  // namespace vortane
