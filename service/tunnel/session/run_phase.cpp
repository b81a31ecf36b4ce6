#include "service/tunnel/session/run_phase.h"

namespace vortane {

std::string_view phaseName(Phase phase) {
  switch (phase) {
    case Phase::looking:
      return "looking";
    case Phase::settingUp:
      return "settingUp";
    case Phase::up:
      return "up";
    case Phase::lost:
      return "lost";
    case Phase::settingUpAgain:
      return "settingUpAgain";
    case Phase::stopping:
      return "stopping";
    case Phase::over:
      return "over";
  }
  return "?";
}

bool phaseMoveAllowed(Phase from, Phase to) {
  switch (to) {
    case Phase::settingUp:
      return from == Phase::looking;
    case Phase::up:
      return settingUp(from);
    case Phase::lost:
      return from == Phase::up || from == Phase::settingUpAgain;
    case Phase::settingUpAgain:
      return from == Phase::lost;
    case Phase::stopping:
      return !ending(from);
    case Phase::over:
      return from == Phase::settingUp || from == Phase::up || from == Phase::stopping;
    case Phase::looking:
      return from == Phase::settingUp;
  }
  return false;
}

Phase RunPhase::now() const {
  const std::lock_guard guard(lock_);
  return phase_;
}

bool RunPhase::move(Phase from, Phase to) {
  {
    const std::lock_guard guard(lock_);
    if (phase_ != from || !phaseMoveAllowed(from, to)) return false;
    phase_ = to;
  }
  changed_.notify_all();
  return true;
}

std::optional<Phase> RunPhase::moveTo(Phase to) {
  Phase left;
  {
    const std::lock_guard guard(lock_);
    if (!phaseMoveAllowed(phase_, to)) return std::nullopt;
    left = phase_;
    phase_ = to;
  }
  changed_.notify_all();
  return left;
}

}  // namespace vortane
