// The session's own decisions: how a session ended when several causes meet, which peers a
// set-up takes, and a set-up that the user's stop ends.

#include "service/tunnel/session/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/net/socket_system.h"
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

TEST(SessionHandOver, APeerIsTakenOnlyWhileTheRunDiscovers) {
  using enum ServiceState;
  for (const ServiceState state : {configing, choosing, starting, started, stopping, stoped}) {
    SCOPED_TRACE(stateName(state));
    RecordingHost host(state);
    testing_tunnel::FakeTunnelSystem system;
    Session session(host, system, {".use1", false, noKeys});
    auto [peer, handedOver] = testing_tcp::connectedPair();
    ASSERT_TRUE(peer.valid() && handedOver.valid());
    session.takePeer(std::move(handedOver), false);
    EXPECT_TRUE(closedUnheard(peer));
    EXPECT_TRUE(host.reports().empty());
    EXPECT_EQ(host.discoveryEnded, 0);
  }
}

TEST(SessionHandOver, ASecondPeerDuringASetUpIsClosedAndTheStopEndsTheSetUp) {
  // The run still says discovering, as when two providers arrive together.
  RecordingHost host(ServiceState::discovering);
  testing_tunnel::FakeTunnelSystem system;
  const auto keys = PinKeys::fromText("12345678");
  ASSERT_TRUE(keys.ok());
  Session session(host, system, {".use1", false, keys.value()});
  auto [first, firstHandedOver] = testing_tcp::connectedPair();
  std::thread setUp([&session, socket = std::move(firstHandedOver)]() mutable {
    session.takePeer(std::move(socket), true);
  });
  // The first set-up has asked for candidates: it waits for a reply that never comes.
  net::SocketHandle socket = first.get();
  bool readable = false;
  ASSERT_EQ(net::pollReadable(&socket, &readable, 1, 5000), 1);
  EXPECT_EQ(host.discoveryEnded, 1);

  auto [second, secondHandedOver] = testing_tcp::connectedPair();
  session.takePeer(std::move(secondHandedOver), false);
  EXPECT_TRUE(closedUnheard(second));
  EXPECT_EQ(host.discoveryEnded, 1);

  // The user's stop: the set-up gives up at once and reports nothing more than it had.
  session.stop();
  setUp.join();
  EXPECT_EQ(
      host.reports(),
      (std::vector<RecordingHost::Report>{{ServiceState::configing, ServiceErrorCode::none}}));
  EXPECT_EQ(system.adaptersMade, 0);
  EXPECT_EQ(system.rulesAlive, 0);
}

}  // namespace
}  // namespace vortane
