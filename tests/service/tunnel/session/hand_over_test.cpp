// A peer handed over while another one is already being set up is closed at once, and the
// session in progress keeps its own connection.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "common/net/socket_system.h"
#include "common/pipes/state_codes.h"
#include "service/tunnel/session/engine_state.h"
#include "service/tunnel/session/session_setup.h"
#include "tests/support/loopback_tcp.h"

namespace vortane {
namespace {

// A host whose state the test sets; nothing may be reported to it.
class FixedStateHost final : public SessionHost {
 public:
  void reportState(ServiceState newState, ServiceErrorCode /*error*/) override {
    reported = newState;
  }
  ServiceState currentState() override { return state; }
  void endDiscovery() override { ++discoveryEnded; }
  void sessionLost() override {}
  ServiceState state = ServiceState::stoped;
  std::optional<ServiceState> reported;
  int discoveryEnded = 0;
};

TEST(HandOver, ASecondPeerDuringSetUpIsClosed) {
  struct Case {
    const char* name;
    ServiceState state;
    bool claimed;
  };
  using enum ServiceState;
  const Case cases[] = {
      {"while configing", configing, true},
      {"while choosing", choosing, true},
      {"while starting", starting, true},
      {"claimed by a peer arriving together", discovering, true},
      {"after the service stopped", stoped, false},
  };
  FixedStateHost host;
  prepareSession({&host, ".use1", false, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.state = c.state;
    engine().sessionClaimed.store(c.claimed);
    auto [peer, handedOver] = testing_tcp::connectedPair();
    ASSERT_TRUE(peer.valid() && handedOver.valid());
    beginSession(handedOver.release());
    net::SocketHandle socket = peer.get();
    bool readable = false;
    ASSERT_EQ(net::pollReadable(&socket, &readable, 1, 5000), 1);
    char byte;
    EXPECT_EQ(net::receiveBytes(peer.get(), &byte, 1), 0);  // closed, nothing said
    EXPECT_FALSE(engine().controlSocket.valid());
    EXPECT_FALSE(host.reported.has_value());
    EXPECT_EQ(host.discoveryEnded, 0);
  }
  prepareSession({});
  engine().sessionClaimed.store(false);
}

}  // namespace
}  // namespace vortane
