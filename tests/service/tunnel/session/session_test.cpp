// The session's own decisions: how a session ended when several causes meet, which peers a
// set-up takes, and a set-up that the user's stop ends.

#include "service/tunnel/session/session.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/net/socket_system.h"
#include "service/tunnel/exchange/control_channel.h"
#include "service/tunnel/session/session_setup.h"
#include "tests/service/tunnel/session/recording_host.h"
#include "tests/support/fake_tunnel_system.h"
#include "tests/support/loopback_tcp.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using testing_session::RecordingHost;

// The PIN's keys are not needed where no peer answers.
const PinKeys noKeys;

// Whether the peer's end saw its connection closed without a word.
bool closedUnheard(const net::Socket& peer) {
  net::SocketHandle socket = peer.get();
  bool readable = false;
  if (net::pollReadable(&socket, &readable, 1, 5000) != 1) return false;
  char byte;
  return net::receiveBytes(peer.get(), &byte, 1) == 0;
}

TEST(SessionEnd, TheUsersStopWinsThenThePumpsOwnCause) {
  const struct {
    PumpEnd pump;
    PumpEnd outside;
    bool userStopped;
    PumpEnd end;
  } cases[] = {
      {PumpEnd::stopRequested, PumpEnd::stopRequested, true, PumpEnd::stopRequested},
      {PumpEnd::silence, PumpEnd::networkChanged, true, PumpEnd::stopRequested},
      {PumpEnd::stopRequested, PumpEnd::asleep, true, PumpEnd::stopRequested},
      {PumpEnd::silence, PumpEnd::networkChanged, false, PumpEnd::silence},
      {PumpEnd::stopRequested, PumpEnd::networkGone, false, PumpEnd::networkGone},
      {PumpEnd::resendLimit, PumpEnd::stopRequested, false, PumpEnd::resendLimit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionEnd(c.pump, c.outside, c.userStopped), c.end)
        << pumpEndText(c.pump) << " / " << pumpEndText(c.outside) << " / " << c.userStopped;
  }
}

// Walks a fresh phase to `target` by moves the table allows.
void walkTo(RunPhase& phase, Phase target) {
  const std::vector<Phase> road = {Phase::settingUp, Phase::up, Phase::lost, Phase::settingUpAgain};
  if (ending(target)) {
    phase.moveTo(Phase::stopping);
    if (target == Phase::over) phase.moveTo(Phase::over);
    return;
  }
  for (const Phase step : road) {
    if (phase.now() == target) return;
    phase.moveTo(step);
  }
}

TEST(SessionHandOver, APeerIsTakenOnlyWhileTheRunLooksForOne) {
  using enum Phase;
  for (const Phase at : {settingUp, up, settingUpAgain, stopping, over}) {
    SCOPED_TRACE(phaseName(at));
    RecordingHost host;
    testing_tunnel::FakeTunnelSystem system;
    RunPhase phase;
    walkTo(phase, at);
    ASSERT_EQ(phase.now(), at);
    Session session(host, system, {".use1", false, noKeys}, phase);
    session.start();
    auto [peer, handedOver] = testing_tcp::connectedPair();
    ASSERT_TRUE(peer.valid() && handedOver.valid());
    EXPECT_FALSE(session.offer(std::move(handedOver), false, {}));
    EXPECT_TRUE(closedUnheard(peer));
    EXPECT_EQ(phase.now(), at);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(host.discoveryEnded, 0);
  }
}

TEST(SessionHandOver, ASecondPeerDuringASetUpIsClosedAndTheStopEndsTheSetUp) {
  RecordingHost host;
  testing_tunnel::FakeTunnelSystem system;
  const auto keys = PinKeys::fromText("12345678");
  ASSERT_TRUE(keys.ok());
  RunPhase phase;
  Session session(host, system, {".use1", false, keys.value()}, phase);
  session.start();
  auto [first, firstHandedOver] = testing_tcp::connectedPair();
  // Offered, and set up on the session's own thread: the offer returns at once.
  EXPECT_TRUE(session.offer(std::move(firstHandedOver), true, {}));
  EXPECT_EQ(phase.now(), Phase::settingUp);
  // The first set-up has asked for candidates: it waits for a reply that never comes.
  net::SocketHandle socket = first.get();
  bool readable = false;
  ASSERT_EQ(net::pollReadable(&socket, &readable, 1, 5000), 1);
  EXPECT_EQ(host.discoveryEnded, 1);

  auto [second, secondHandedOver] = testing_tcp::connectedPair();
  EXPECT_FALSE(session.offer(std::move(secondHandedOver), false, {}));
  EXPECT_TRUE(closedUnheard(second));
  EXPECT_EQ(host.discoveryEnded, 1);

  // The user's stop: the set-up gives up at once and reports nothing more than it had.
  phase.moveTo(Phase::stopping);
  session.stop();
  EXPECT_EQ(
      host.reports(),
      (std::vector<RecordingHost::Report>{{ServiceState::configing, ServiceErrorCode::none}}));
  EXPECT_EQ(system.adaptersMade, 0);
  EXPECT_EQ(system.rulesAlive, 0);
}

TEST(SessionHandOver, APeerFoundHereBeforeThatFailsLeavesTheRunLooking) {
  const struct {
    bool foundBefore;
    Phase after;
    ServiceState lastState;
    int searchedAgain;
    int over;
  } cases[] = {
      {true, Phase::looking, ServiceState::discovering, 1, 0},
      {false, Phase::over, ServiceState::stoped, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.foundBefore ? "found before" : "found by the search");
    RecordingHost host;
    testing_tunnel::FakeTunnelSystem system;
    RunPhase phase;
    Session session(host, system, {".use1", false, noKeys}, phase);
    session.start();
    auto [peer, handedOver] = testing_tcp::connectedPair();
    peer.close();  // whoever answered there hangs up: the set-up fails
    PeerIdentity identity{"Phone", false};
    identity.foundBefore = c.foundBefore;
    ASSERT_TRUE(
        testing_session::offerAndSettle(session, phase, std::move(handedOver), true, identity));
    EXPECT_EQ(phase.now(), c.after);
    const auto reports = host.reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, c.lastState);
    // The host hears of it just after the move.
    for (int i = 0; i < 500 && (host.searchedAgain < c.searchedAgain || host.over < c.over); ++i) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(host.searchedAgain, c.searchedAgain);
    EXPECT_EQ(host.over, c.over);
    EXPECT_TRUE(host.served().empty());
    if (c.after == Phase::looking) {
      // The search's own peer is taken next.
      auto [again, againHandedOver] = testing_tcp::connectedPair();
      EXPECT_TRUE(session.offer(std::move(againHandedOver), true, {"Phone", false}));
    }
    phase.moveTo(Phase::stopping);
    session.stop();
    EXPECT_EQ(system.rulesAlive, 0);
  }
}

// Whoever holds a remembered address now may accept the connection and say nothing: the search,
// which waits while this set-up runs, is held up only for the short limit, not the control
// channel's 30 s.
TEST(SessionHandOver, ASilentListenerAtARememberedAddressHoldsTheSearchOnlyBriefly) {
  RecordingHost host;
  testing_tunnel::FakeTunnelSystem system;
  RunPhase phase;
  const Result<PinKeys> keys = PinKeys::fromText("12345678");
  ASSERT_TRUE(keys.ok());
  Session session(host, system, {".use1", false, keys.value()}, phase);
  session.start();
  auto [listener, handedOver] = testing_tcp::connectedPair();  // it never answers
  PeerIdentity identity{"Phone", true};
  identity.foundBefore = true;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(
      testing_session::offerAndSettle(session, phase, std::move(handedOver), true, identity));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(phase.now(), Phase::looking);
  EXPECT_GE(took, kFoundBeforeAnswerLimit - milliseconds(50));
  EXPECT_LT(took, kControlReplyTimeout / 2);
  phase.moveTo(Phase::stopping);
  session.stop();
  EXPECT_EQ(system.rulesAlive, 0);
}

}  // namespace
}  // namespace vortane
