// The run's phase: exactly the moves its table names, and waiters that wake on a move or at
// their deadline.

#include "service/tunnel/session/run_phase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <utility>

namespace vortane {
namespace {

using enum Phase;

TEST(RunPhase, OnlyTheMovesOfTheTableAreMade) {
  const std::set<std::pair<Phase, Phase>> allowed = {
      {looking, settingUp},
      {settingUp, up},
      {settingUp, over},
      {settingUp, looking},
      {up, lost},
      {up, over},
      {lost, settingUpAgain},
      {settingUpAgain, up},
      {settingUpAgain, lost},
      {looking, stopping},
      {settingUp, stopping},
      {up, stopping},
      {lost, stopping},
      {settingUpAgain, stopping},
      {stopping, over},
  };
  const Phase all[] = {looking, settingUp, up, lost, settingUpAgain, stopping, over};
  for (const Phase from : all) {
    for (const Phase to : all) {
      EXPECT_EQ(phaseMoveAllowed(from, to), allowed.count({from, to}) == 1)
          << phaseName(from) << " -> " << phaseName(to);
    }
  }
  // Once a tunnel was up, a failure never ends the run: only the user's stop does.
  RunPhase phase;
  EXPECT_TRUE(phase.move(looking, settingUp));
  EXPECT_FALSE(phase.move(looking, settingUp)) << "one peer at a time";
  EXPECT_TRUE(phase.move(settingUp, up));
  EXPECT_TRUE(phase.move(up, lost));
  EXPECT_TRUE(phase.move(lost, settingUpAgain));
  EXPECT_FALSE(phase.moveTo(over).has_value());
  EXPECT_EQ(phase.moveTo(stopping), std::optional<Phase>(settingUpAgain));
  EXPECT_EQ(phase.moveTo(over), std::optional<Phase>(stopping));
  EXPECT_FALSE(phase.moveTo(stopping).has_value()) << "over is over";
}

TEST(RunPhase, AWaiterWakesOnTheMoveItWaitsForOrAtItsDeadline) {
  RunPhase phase;
  phase.move(looking, settingUp);
  auto settled = std::async(std::launch::async, [&] {
    return phase.waitUntil([](Phase p) { return !vortane::settingUp(p); });
  });
  EXPECT_EQ(settled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  phase.move(settingUp, up);
  EXPECT_EQ(settled.get(), up);

  const auto begin = RunPhase::Clock::now();
  EXPECT_EQ(
      phase.waitUntil([](Phase p) { return p == lost; }, begin + std::chrono::milliseconds(50)),
      up);
  EXPECT_GE(RunPhase::Clock::now() - begin, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace vortane
