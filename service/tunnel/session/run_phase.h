#pragma once

// Where the run stands, kept in one place under one lock: every decision about what may happen
// next (take a peer? is the session up? is a set-up still running?) reads it here, never the
// state that was reported to the window, which is only ever published. The moves:
//
//   looking ──a peer taken──▶ settingUp ──up──▶ up ──lost──▶ lost ──a peer taken──▶ settingUpAgain
//      ▲                         │ │             │             ▲                       │      │
//      └──a peer found here before failed        │             └──────attempt failed───┘      │
//                                  │             └─────────────────────up──────────────────◀──┘
//                                  └──failed──▶ over        up ──no fresh nonce──▶ over
//   any but over ──the user's stop, or a run that names no way to look──▶ stopping ──▶ over
//
// Only the first set-up with a peer that the search found may end the run by failing: once a
// tunnel was up, the run stays until the user's stop.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

namespace vortane {

enum class Phase { looking, settingUp, up, lost, settingUpAgain, stopping, over };

std::string_view phaseName(Phase phase);
// Whether the table above has the move.
bool phaseMoveAllowed(Phase from, Phase to);

class RunPhase {
 public:
  using Clock = std::chrono::steady_clock;

  Phase now() const;
  // Moves to `to` when the run stands at `from` and the move is in the table: true when it
  // moved. Every waiter looks again.
  bool move(Phase from, Phase to);
  // Moves to `to` from wherever the run stands, if the table allows it: the phase it left.
  std::optional<Phase> moveTo(Phase to);
  // Waits until `done(phase)` holds or `deadline` passes (none: no limit); the phase then.
  template <typename Done>
  Phase waitUntil(Done done, std::optional<Clock::time_point> deadline = std::nullopt) const {
    std::unique_lock guard(lock_);
    if (deadline) {
      changed_.wait_until(guard, *deadline, [&] { return done(phase_); });
    } else {
      changed_.wait(guard, [&] { return done(phase_); });
    }
    return phase_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  Phase phase_ = Phase::looking;
};

// The run looks for a peer: first, or again after a loss.
constexpr bool looksForPeer(Phase phase) {
  return phase == Phase::looking || phase == Phase::lost;
}
constexpr bool settingUp(Phase phase) {
  return phase == Phase::settingUp || phase == Phase::settingUpAgain;
}
// The run is ending or over.
constexpr bool ending(Phase phase) {
  return phase == Phase::stopping || phase == Phase::over;
}

}  // namespace vortane
