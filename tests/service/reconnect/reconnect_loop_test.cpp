// The reconnect loop on a clock the test keeps, against a run that is faked: time jumps to each
// attempt the loop waits for, so the whole schedule runs at once. A loss is tried again until a
// session runs; a run that ends for good ends the loop with it; the user's stop wins over a loss
// seen at the same moment; with no network nothing is tried, and its return is tried at once.

#include "service/reconnect/reconnect_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "service/tunnel/session/run_phase.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using Time = ReconnectClock::Time;

// Time moves only when a waiter asks for a moment later than now, or when the test moves it.
class JumpingClock final : public ReconnectClock {
 public:
  Time now() override {
    const std::lock_guard guard(lock_);
    return now_;
  }
  void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 std::optional<Time> until) override {
    if (!until) {
      wake.wait(lock);
      return;
    }
    const std::lock_guard guard(lock_);
    if (*until > now_) now_ = *until;
  }
  void advance(std::chrono::milliseconds by) {
    const std::lock_guard guard(lock_);
    now_ += by;
  }

 private:
  std::mutex lock_;
  Time now_ = Time() + std::chrono::hours(1);
};

// The run: each search leaves it in the next state of the script (lost once the script
// is done), and the time of every search is kept.
class ScriptedRun {
 public:
  ScriptedRun(JumpingClock& clock, std::deque<Phase> script)
      : clock_(clock), script_(std::move(script)) {}

  Phase settledPhase() {
    const std::lock_guard guard(lock_);
    return state_;
  }
  void searchOnce() {
    const std::lock_guard guard(lock_);
    searches_.push_back(clock_.now());
    if (!script_.empty()) {
      state_ = script_.front();
      script_.pop_front();
    }
    searched_.notify_all();
  }
  void setState(Phase state) {
    const std::lock_guard guard(lock_);
    state_ = state;
  }
  // Waits (in real time) for `count` searches, or a while; the times of all so far.
  std::vector<Time> searches(std::size_t count) {
    std::unique_lock guard(lock_);
    searched_.wait_for(guard, std::chrono::seconds(10), [&] { return searches_.size() >= count; });
    return searches_;
  }
  // What has been searched after the loop had a real moment to do more.
  std::vector<Time> searchesAfterAWhile() {
    std::this_thread::sleep_for(milliseconds(300));
    const std::lock_guard guard(lock_);
    return searches_;
  }

 private:
  JumpingClock& clock_;
  std::mutex lock_;
  std::condition_variable searched_;
  std::deque<Phase> script_;
  Phase state_ = Phase::lost;
  std::vector<Time> searches_;
};

using enum Phase;

TEST(ReconnectLoop, ALossIsTriedOnTheScheduleUntilASessionRuns) {
  JumpingClock clock;
  ScriptedRun run(clock, {lost, lost, lost, up, up});
  ReconnectLoop loop([&run] { return run.settledPhase(); }, [&run] { run.searchOnce(); }, {}, clock,
                     11);
  loop.start();
  const Time lostAt = clock.now();
  loop.lost();
  const std::vector<Time> searches = run.searches(4);
  ASSERT_EQ(searches.size(), 4u);
  EXPECT_EQ(searches[0], lostAt);
  for (std::size_t i = 1; i < searches.size(); ++i) {
    const long baseMs = 1000L << (i - 1);
    EXPECT_GE(searches[i] - searches[i - 1], milliseconds(baseMs * 8 / 10)) << i;
    EXPECT_LE(searches[i] - searches[i - 1], milliseconds(baseMs * 12 / 10)) << i;
  }
  EXPECT_EQ(run.searchesAfterAWhile().size(), 4u) << "a running session is not looked for";
  // Lost again: at once, on a schedule of its own.
  run.setState(lost);
  const Time lostAgain = clock.now();
  loop.lost();
  const std::vector<Time> again = run.searches(5);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[4], lostAgain);
  EXPECT_EQ(run.searchesAfterAWhile().size(), 5u);
  loop.stop();
}

TEST(ReconnectLoop, ARunThatEndsForGoodEndsTheLoop) {
  JumpingClock clock;
  // The second search met a peer that said no: the run reported over with that error.
  ScriptedRun run(clock, {lost, over});
  ReconnectLoop loop([&run] { return run.settledPhase(); }, [&run] { run.searchOnce(); }, {}, clock,
                     12);
  loop.start();
  loop.lost();
  EXPECT_EQ(run.searches(2).size(), 2u);
  EXPECT_EQ(run.searchesAfterAWhile().size(), 2u);
  loop.lost();  // nothing is tried for a run that has ended
  EXPECT_EQ(run.searchesAfterAWhile().size(), 2u);
  loop.stop();
}

TEST(ReconnectLoop, TheUsersStopWinsOverALossSeenAtTheSameMoment) {
  JumpingClock clock;
  {
    // The stop came first and the run says so: the loss is not searched for.
    ScriptedRun run(clock, {});
    run.setState(stopping);
    ReconnectLoop loop([&run] { return run.settledPhase(); }, [&run] { run.searchOnce(); }, {},
                       clock, 13);
    loop.start();
    loop.lost();
    EXPECT_TRUE(run.searchesAfterAWhile().empty());
    loop.stop();
  }
  {
    // The loop was stopped first: a loss told afterwards starts nothing, and stop returned.
    ScriptedRun run(clock, {});
    ReconnectLoop loop([&run] { return run.settledPhase(); }, [&run] { run.searchOnce(); }, {},
                       clock, 14);
    loop.start();
    loop.stop();
    loop.lost();
    EXPECT_TRUE(run.searchesAfterAWhile().empty());
  }
}

TEST(ReconnectLoop, WithoutANetworkNothingIsTriedAndItsReturnIsTriedAtOnce) {
  JumpingClock clock;
  ScriptedRun run(clock, {up});
  ReconnectLoop loop([&run] { return run.settledPhase(); }, [&run] { run.searchOnce(); }, {}, clock,
                     15);
  loop.start();
  loop.setUsable(false);
  loop.lost();
  EXPECT_TRUE(run.searchesAfterAWhile().empty());
  clock.advance(std::chrono::minutes(5));
  const Time back = clock.now();
  loop.setUsable(true);
  const std::vector<Time> searches = run.searches(1);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0], back);
  loop.stop();
}

TEST(ReconnectLoop, QuickTriesComeAboutEverySecondWhileAttemptsAreWantedAndThereIsANetwork) {
  JumpingClock clock;
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  std::vector<Time> tries;
  auto triedAtLeast = [&](std::size_t count) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return tries.size() >= count; });
    return tries.size();
  };
  // The search hangs (a name server that never answers) until the test lets it go: only the
  // quick tries move the clock.
  ReconnectLoop loop([] { return lost; },
                     [&] {
                       std::unique_lock guard(lock);
                       changed.wait(guard, [&] { return released; });
                     },
                     [&] {
                       const std::lock_guard guard(lock);
                       tries.push_back(clock.now());
                       changed.notify_all();
                     },
                     clock, 16);
  // However the test ends, the search is let go first: the loop's stop waits for it.
  struct LetGo {
    std::function<void()> release;
    ~LetGo() { release(); }
  } const letGo{[&] {
    const std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }};
  loop.start();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(triedAtLeast(0), 0u) << "nothing is tried before a loss";
  loop.lost();
  ASSERT_GE(triedAtLeast(20), 20u);
  loop.setUsable(false);
  std::size_t held = triedAtLeast(0);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_LE(triedAtLeast(0), held + 1) << "at most the try already under way";
  held = triedAtLeast(0);
  loop.setUsable(true);
  EXPECT_GE(triedAtLeast(held + 5), held + 5);
  loop.up();
  held = triedAtLeast(0);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_LE(triedAtLeast(0), held + 1) << "none once a session runs again";
  {
    const std::lock_guard guard(lock);
    for (std::size_t i = 1; i < 20; ++i) {
      EXPECT_GE(tries[i] - tries[i - 1], milliseconds(750)) << i;
      EXPECT_LE(tries[i] - tries[i - 1], milliseconds(1250)) << i;
    }
  }
  letGo.release();
  loop.stop();
}

}  // namespace
}  // namespace vortane
