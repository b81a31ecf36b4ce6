// A set-up against the reference peer on loopback, with this computer's tunnel facilities faked:
// each stage that fails reports its own error code and leaves nothing behind (no adapter, no
// leak rules, no thread); one that does not fail runs the session until the user's stop, which
// takes everything down again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/net/socket_system.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/session/session.h"
#include "tests/service/tunnel/session/recording_host.h"
#include "tests/support/fake_tunnel_system.h"
#include "tests/support/memory_device.h"
#include "tests/support/thread_count.h"
#include "tools/testpeer/peer_session.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using testing_session::offerAndSettle;
using testing_session::RecordingHost;
using enum ServiceState;

constexpr milliseconds kSetUpLimit{30000};
constexpr milliseconds kSettle{5000};

net::Socket boundOnLoopback(int type) {
  net::SocketAddress local;
  net::parseAddress("127.0.0.1", 0, &local);
  net::Socket socket(net::openSocket(AF_INET, type));
  if (bind(static_cast<NativeSocket>(socket.get()), local.get(), local.length) != 0) return {};
  return socket;
}

PinKeys keysOf(const char* pin) {
  auto keys = PinKeys::fromText(pin);
  EXPECT_TRUE(keys.ok());
  return keys.ok() ? std::move(keys.value()) : PinKeys();
}

// The reference peer serving one client on loopback, as a phone does (no PIN token), its end of
// the tunnel in memory.
class PeerOnLoopback {
 public:
  explicit PeerOnLoopback(testpeer::PeerOptions options)
      : listener_(boundOnLoopback(SOCK_STREAM)),
        data_(boundOnLoopback(SOCK_DGRAM)),
        keys_(keysOf(options.pin.c_str())) {
    listen(static_cast<NativeSocket>(listener_.get()), 1);
    net::setNonBlocking(data_.get());
    options.gateway = false;
    options.dataHost = "127.0.0.1";
    options.dataPort = net::localAddress(data_.get()).port();
    session_ = std::make_unique<testpeer::PeerSession>(
        options, keys_, data_.get(),
        [](const AdapterAddresses&) -> Result<std::unique_ptr<Adapter>> {
          return std::unique_ptr<Adapter>(new testing_device::MemoryDevice());
        });
    thread_ = std::thread([this] {
      net::Socket control(static_cast<net::SocketHandle>(
          accept(static_cast<NativeSocket>(listener_.get()), nullptr, nullptr)));
      const testpeer::Proof proof = session_->prove(control.get());
      proof_.set_value(proof);
      if (proof == testpeer::Proof::proven) session_->serve(std::move(control));
    });
  }
  ~PeerOnLoopback() {
    session_->stop();
    thread_.join();
  }
  PeerOnLoopback(const PeerOnLoopback&) = delete;
  PeerOnLoopback& operator=(const PeerOnLoopback&) = delete;

  // How the client fared at proving the PIN to this peer.
  std::optional<testpeer::Proof> proof() {
    if (proofSeen_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
    return proofSeen_.get();
  }

  net::Socket connect() const {
    const net::SocketAddress address = net::localAddress(listener_.get());
    net::Socket socket(net::openSocket(AF_INET, SOCK_STREAM));
    ::connect(static_cast<NativeSocket>(socket.get()), address.get(), address.length);
    return socket;
  }

 private:
  net::Socket listener_;
  net::Socket data_;
  PinKeys keys_;
  std::unique_ptr<testpeer::PeerSession> session_;
  std::promise<testpeer::Proof> proof_;
  std::future<testpeer::Proof> proofSeen_ = proof_.get_future();
  std::thread thread_;
};

class SessionSetUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rendezvous learns its address toward loopback, and its announcement finds no
    // resolver in this namespace: nothing leaves.
    ::setenv("VORTANE_RESOLVER6", "::1", 1);
    ::unsetenv("VORTANE_LEAK_PROTECTION");
  }
};

TEST_F(SessionSetUp, EachFailingStageReportsItsOwnErrorAndLeavesNothingBehind) {
  const struct {
    const char* stage;
    void (*peer)(testpeer::PeerOptions&);
    void (*system)(testing_tunnel::FakeTunnelSystem&);
    ServiceErrorCode error;
  } cases[] = {
      {"the peer knows another PIN and says nothing",
       [](testpeer::PeerOptions& o) { o.pin = "87654321"; }, [](auto&) {},
       ServiceErrorCode::controlFailed},
      {"the peer knows another PIN and answers under it",
       [](testpeer::PeerOptions& o) {
         o.pin = "87654321";
         o.answerUnopened = true;
       },
       [](auto&) {}, ServiceErrorCode::controlFailed},
      {"the candidate list is no list", [](testpeer::PeerOptions& o) { o.candidates = "{}"; },
       [](auto&) {}, ServiceErrorCode::controlFailed},
      {"nobody answers at the data endpoint and nobody makes contact",
       [](testpeer::PeerOptions& o) { o.candidates = "[]"; }, [](auto&) {},
       ServiceErrorCode::dataPathFailed},
      {"too many wait notices", [](testpeer::PeerOptions& o) { o.waitNotices = 16; }, [](auto&) {},
       ServiceErrorCode::answerRefused},
      {"a boot blob too short", [](testpeer::PeerOptions& o) { o.blobSize = 100; }, [](auto&) {},
       ServiceErrorCode::answerRefused},
      {"the peer's clock 10 s off", [](testpeer::PeerOptions& o) { o.clockSkewSeconds = 10; },
       [](auto&) {}, ServiceErrorCode::answerRefused},
      {"the adapter is refused", [](testpeer::PeerOptions&) {},
       [](testing_tunnel::FakeTunnelSystem& s) { s.refuseAdapter = true; },
       ServiceErrorCode::adapterFailed},
      {"the leak rules are refused", [](testpeer::PeerOptions&) {},
       [](testing_tunnel::FakeTunnelSystem& s) { s.refuseRules = true; },
       ServiceErrorCode::leakProtectionFailed},
      {"the random source fails", [](testpeer::PeerOptions&) {},
       [](testing_tunnel::FakeTunnelSystem& s) { s.randomSource.failFromNow(); },
       ServiceErrorCode::dataPathFailed},
      {"tunnel addresses of the local network",
       [](testpeer::PeerOptions& o) { o.peerV6 = "fd00:99::7"; },
       [](testing_tunnel::FakeTunnelSystem& s) {
         netinfo::AttachedNetwork lan;
         lan.family = 6;
         net::SocketAddress address;
         net::parseAddress("fd00:99::1", 0, &address);
         std::memcpy(lan.address.data(),
                     &reinterpret_cast<const sockaddr_in6*>(address.get())->sin6_addr, 16);
         lan.prefixLength = 64;
         lan.device = "eth0";
         s.attached = {lan};
       },
       ServiceErrorCode::answerRefused},
  };
  const auto threadsBefore = testing_support::threadCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    RecordingHost host;
    testing_tunnel::FakeTunnelSystem system;
    c.system(system);
    {
      testpeer::PeerOptions options;
      c.peer(options);
      PeerOnLoopback peer(options);
      const PinKeys keys = keysOf("12345678");
      RunPhase phase;
      Session session(host, system, {".use1", false, keys}, phase);
      session.start();
      offerAndSettle(session, phase, peer.connect(), true);
      const auto reports = host.reports();
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(reports.front().first, configing);
      EXPECT_EQ(reports.back(), (RecordingHost::Report{stoped, c.error}));
      EXPECT_EQ(system.adaptersAlive, 0);
      EXPECT_EQ(system.rulesAlive, 0);
    }
    if (threadsBefore) {
      EXPECT_EQ(testing_support::threadCountSettlingAt(*threadsBefore, kSettle), threadsBefore);
    }
  }
}

// Once a tunnel was up, whoever answers at the peer's address has proved nothing, and what
// failed on this computer may work next time: every failure of a reconnect's set-up is that
// attempt's alone. The run looks on, the held tunnel's rules stay, and the real peer is taken
// once it answers again.
TEST_F(SessionSetUp, OnceUpNoFailureOfAReconnectEndsTheRunOrItsRules) {
  const struct {
    const char* fault;
    void (*peer)(testpeer::PeerOptions&);
    void (*system)(testing_tunnel::FakeTunnelSystem&);
  } cases[] = {
      {"a reply that does not open",
       [](testpeer::PeerOptions& o) {
         o.pin = "87654321";
         o.answerUnopened = true;
       },
       [](auto&) {}},
      {"no reply", [](testpeer::PeerOptions& o) { o.pin = "87654321"; }, [](auto&) {}},
      {"a list that is no list", [](testpeer::PeerOptions& o) { o.candidates = "{}"; },
       [](auto&) {}},
      {"too many wait notices", [](testpeer::PeerOptions& o) { o.waitNotices = 16; }, [](auto&) {}},
      {"a short boot blob", [](testpeer::PeerOptions& o) { o.blobSize = 100; }, [](auto&) {}},
      {"a clock 10 s off", [](testpeer::PeerOptions& o) { o.clockSkewSeconds = 10; }, [](auto&) {}},
      {"tunnel addresses on loopback", [](testpeer::PeerOptions& o) { o.clientV4 = "127.0.0.9"; },
       [](auto&) {}},
      // New addresses, so that a new adapter is wanted.
      {"the adapter refused", [](testpeer::PeerOptions& o) { o.clientV4 = "10.77.0.3"; },
       [](testing_tunnel::FakeTunnelSystem& s) { s.refuseAdapter = true; }},
      {"the rules refused", [](testpeer::PeerOptions&) {},
       [](testing_tunnel::FakeTunnelSystem& s) { s.refuseRules = true; }},
  };
  using Report = RecordingHost::Report;
  const Report lost{discovering, ServiceErrorCode::connectionLost};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    RecordingHost host;
    testing_tunnel::FakeTunnelSystem system;
    const PinKeys keys = keysOf("12345678");
    RunPhase phase;
    Session session(host, system, {".use1", false, keys}, phase);
    session.start();
    {
      PeerOnLoopback peer({});
      offerAndSettle(session, phase, peer.connect(), true);
      ASSERT_EQ(host.reports().back(), (Report{started, ServiceErrorCode::none}));
      session.lose(PumpEnd::networkChanged);
      ASSERT_EQ(host.waitFor(discovering, kSetUpLimit).back(), lost);
      // Told first, then lost: only a lost run takes a peer again.
      phase.waitUntil([](Phase now) { return now == Phase::lost; });
    }
    {
      testpeer::PeerOptions options;
      c.peer(options);
      PeerOnLoopback stranger(options);
      c.system(system);
      offerAndSettle(session, phase, stranger.connect(), true);
      EXPECT_EQ(host.reports().back(), lost);
      EXPECT_EQ(phase.now(), Phase::lost);
      EXPECT_EQ(system.rulesAlive, 1);
    }
    system.refuseAdapter = false;
    system.refuseRules = false;
    PeerOnLoopback back({});
    offerAndSettle(session, phase, back.connect(), true);
    EXPECT_EQ(host.reports().back(), (Report{started, ServiceErrorCode::none}));
    for (const Report& report : host.reports()) EXPECT_NE(report.first, stoped);
    session.stop();
    EXPECT_EQ(system.rulesAlive, 0);
    EXPECT_EQ(system.adaptersAlive, 0);
  }
}

// The same address answering set-up after set-up with replies that do not open is someone who
// does not know the PIN: the run says so while it goes on looking.
TEST_F(SessionSetUp, RepliesThatDoNotOpenFromOneAddressInARowAreAStranger) {
  RecordingHost host;
  testing_tunnel::FakeTunnelSystem system;
  const PinKeys keys = keysOf("12345678");
  RunPhase phase;
  Session session(host, system, {".use1", false, keys}, phase);
  session.start();
  testpeer::PeerOptions strangers;
  strangers.pin = "87654321";
  strangers.answerUnopened = true;
  {
    PeerOnLoopback peer({});
    offerAndSettle(session, phase, peer.connect(), true);
    session.lose(PumpEnd::networkChanged);
    host.waitFor(discovering, kSetUpLimit);
    // Told first, then lost: only a lost run takes a peer again.
    phase.waitUntil([](Phase now) { return now == Phase::lost; });
  }
  const bool expected[] = {false, true, true};
  for (const bool stranger : expected) {
    PeerOnLoopback peer(strangers);
    offerAndSettle(session, phase, peer.connect(), true);
    EXPECT_EQ(session.attemptWord(),
              stranger ? ServiceErrorCode::strangerAnswers : ServiceErrorCode::none);
  }
  {
    // Another kind of failure in between starts the count anew.
    testpeer::PeerOptions silent;
    silent.pin = "87654321";
    PeerOnLoopback peer(silent);
    offerAndSettle(session, phase, peer.connect(), true);
    EXPECT_EQ(session.attemptWord(), ServiceErrorCode::none);
  }
  PeerOnLoopback back({});
  offerAndSettle(session, phase, back.connect(), true);
  EXPECT_EQ(host.reports().back(), (RecordingHost::Report{started, ServiceErrorCode::none}));
  EXPECT_EQ(session.attemptWord(), ServiceErrorCode::none);
  session.stop();
}

// The exchange follows what the peer announced, and a peer that once spoke the protected one
// is refused the older one from then on: someone on the path who strips the announcement gets
// nothing sent.
TEST_F(SessionSetUp, TheAnnouncedExchangeIsSpokenAndTheOlderOneRefusedToAPeerThatSpokeTheNewOne) {
  using Report = RecordingHost::Report;
  const struct {
    const char* what;
    bool peerSpeaksProtected;
    const char* peerPin;
    PeerIdentity identity;
    bool rememberedBefore;
    Report last;
    testpeer::Proof proof;
    bool rememberedAfter;
  } cases[] = {
      {"announced and spoken",
       true,
       "12345678",
       {"phone", true},
       false,
       {started, ServiceErrorCode::protectedSignIn},
       testpeer::Proof::proven,
       true},
      {"spoken again",
       true,
       "12345678",
       {"phone", true},
       true,
       {started, ServiceErrorCode::protectedSignIn},
       testpeer::Proof::proven,
       true},
      // The peer's confirmation does not hold: the client stops after one round trip.
      {"a peer that knows another PIN",
       true,
       "87654321",
       {"phone", true},
       false,
       {stoped, ServiceErrorCode::controlFailed},
       testpeer::Proof::failed,
       false},
      {"announced, but the peer speaks only the older one",
       false,
       "12345678",
       {"phone", true},
       false,
       {stoped, ServiceErrorCode::controlFailed},
       testpeer::Proof::failed,
       false},
      {"not announced by a peer never seen with it",
       true,
       "12345678",
       {"phone", false},
       false,
       {started, ServiceErrorCode::none},
       testpeer::Proof::proven,
       false},
      {"not announced by a peer that spoke it before",
       true,
       "12345678",
       {"phone", false},
       true,
       {stoped, ServiceErrorCode::downgradeRefused},
       testpeer::Proof::silent,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHost host;
    testing_tunnel::FakeTunnelSystem system;
    if (c.rememberedBefore) system.peers().remember("phone");
    testpeer::PeerOptions options;
    options.protectedExchange = c.peerSpeaksProtected;
    options.pin = c.peerPin;
    PeerOnLoopback peer(options);
    const PinKeys keys = keysOf("12345678");
    RunPhase phase;
    Session session(host, system, {".use1", false, keys}, phase);
    session.start();
    offerAndSettle(session, phase, peer.connect(), true, c.identity);
    EXPECT_EQ(host.reports().back(), c.last);
    EXPECT_EQ(peer.proof(), c.proof);
    EXPECT_EQ(system.peers().remembers("phone"), c.rememberedAfter);
    session.stop();
    EXPECT_EQ(system.adaptersAlive, 0);
    EXPECT_EQ(system.rulesAlive, 0);
  }
}

// While reconnecting, a peer that now offers only the older exchange is refused attempt after
// attempt, and the window is told why; the real peer is taken once it answers again.
TEST_F(SessionSetUp, ADowngradeWhileReconnectingIsAWordNotAnEnd) {
  RecordingHost host;
  testing_tunnel::FakeTunnelSystem system;
  const PinKeys keys = keysOf("12345678");
  RunPhase phase;
  Session session(host, system, {".use1", false, keys}, phase);
  session.start();
  testpeer::PeerOptions protectedPeer;
  protectedPeer.protectedExchange = true;
  {
    PeerOnLoopback peer(protectedPeer);
    offerAndSettle(session, phase, peer.connect(), true, {"phone", true});
    ASSERT_EQ(host.reports().back(),
              (RecordingHost::Report{started, ServiceErrorCode::protectedSignIn}));
    session.lose(PumpEnd::networkChanged);
    host.waitFor(discovering, kSetUpLimit);
    // Told first, then lost: only a lost run takes a peer again.
    phase.waitUntil([](Phase now) { return now == Phase::lost; });
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    PeerOnLoopback peer({});
    offerAndSettle(session, phase, peer.connect(), true, {"phone", false});
    EXPECT_EQ(session.attemptWord(), ServiceErrorCode::downgradeRefused);
    EXPECT_EQ(phase.now(), Phase::lost);
    EXPECT_EQ(peer.proof(), testpeer::Proof::silent);
  }
  PeerOnLoopback back(protectedPeer);
  offerAndSettle(session, phase, back.connect(), true, {"phone", true});
  EXPECT_EQ(host.reports().back(),
            (RecordingHost::Report{started, ServiceErrorCode::protectedSignIn}));
  EXPECT_EQ(session.attemptWord(), ServiceErrorCode::none);
  session.stop();
}

TEST_F(SessionSetUp, ASessionThatCameUpIsTakenDownByTheStop) {
  const auto threadsBefore = testing_support::threadCount();
  RecordingHost host;
  testing_tunnel::FakeTunnelSystem system;
  {
    PeerOnLoopback peer({});
    const PinKeys keys = keysOf("12345678");
    RunPhase phase;
    Session session(host, system, {".use1", false, keys}, phase);
    session.start();
    offerAndSettle(session, phase, peer.connect(), true);
    EXPECT_EQ(host.reports(),
              (std::vector<RecordingHost::Report>{{configing, ServiceErrorCode::none},
                                                  {choosing, ServiceErrorCode::none},
                                                  {starting, ServiceErrorCode::none},
                                                  {started, ServiceErrorCode::none}}));
    EXPECT_EQ(system.adaptersAlive, 1);
    EXPECT_EQ(system.rulesAlive, 1);
    EXPECT_TRUE(system.lastPlan.localNetworkPeer);
    session.stop();
    EXPECT_EQ(host.reports().back(), (RecordingHost::Report{stopping, ServiceErrorCode::none}));
    EXPECT_EQ(system.adaptersAlive, 0);
    EXPECT_EQ(system.rulesAlive, 0);
  }
  if (threadsBefore) {
    EXPECT_EQ(testing_support::threadCountSettlingAt(*threadsBefore, kSettle), threadsBefore);
  }
}

// Shared, the local network's private ranges are in the session's rules (never the tunnel's
// own network, nor a public one); not shared, nothing is.
TEST_F(SessionSetUp, SharingTheLocalNetworkPutsItsPrivateRangesInTheRules) {
  for (const bool share : {true, false}) {
    SCOPED_TRACE(share);
    RecordingHost host;
    testing_tunnel::FakeTunnelSystem system;
    system.attached = {{4, {192, 168, 7, 3}, 24, "eth0"},
                       {4, {10, 77, 0, 1}, 24, "VORTANE"},
                       {4, {8, 8, 8, 1}, 24, "wlan0"}};
    PeerOnLoopback peer({});
    const PinKeys keys = keysOf("12345678");
    RunPhase phase;
    Session session(host, system, {".use1", false, keys, share}, phase);
    session.start();
    offerAndSettle(session, phase, peer.connect(), true);
    ASSERT_EQ(system.rulesAlive, 1);
    const auto& shared = system.lastPlan.sharedNetworks;
    if (share) {
      ASSERT_FALSE(shared.empty());
      EXPECT_EQ(firewall::addressText(shared[0].family, shared[0].address) + "/" +
                    std::to_string(shared[0].length),
                "192.168.7.0/24");
      for (const firewall::Prefix& prefix : shared) {
        EXPECT_NE(prefix.address[0], 10);
        EXPECT_NE(prefix.address[0], 8);
      }
    } else {
      EXPECT_TRUE(shared.empty());
    }
    session.stop();
  }
}

TEST_F(SessionSetUp, ARandomSourceThatFailsInTheSessionEndsTheRunAsADataPathFailure) {
  const auto threadsBefore = testing_support::threadCount();
  RecordingHost host;
  testing_tunnel::FakeTunnelSystem system;
  {
    PeerOnLoopback peer({});
    const PinKeys keys = keysOf("12345678");
    RunPhase phase;
    Session session(host, system, {".use1", false, keys}, phase);
    session.start();
    offerAndSettle(session, phase, peer.connect(), true);
    ASSERT_EQ(host.reports().back(), (RecordingHost::Report{started, ServiceErrorCode::none}));
    ASSERT_NE(system.lastAdapter, nullptr);
    // Traffic to send, and no fresh nonce for it.
    system.randomSource.failFromNow();
    for (int n = 0; n < 8; ++n) system.lastAdapter->queueToRead(testing_device::Packet(100, 1));
    const auto reports = host.waitFor(stoped, kSetUpLimit);
    EXPECT_EQ(reports.back(), (RecordingHost::Report{stoped, ServiceErrorCode::dataPathFailed}));
    EXPECT_EQ(host.lost, 0) << "not made again: nothing may be sent without fresh nonces";
    session.stop();
    EXPECT_EQ(system.adaptersAlive, 0);
    EXPECT_EQ(system.rulesAlive, 0);
  }
  if (threadsBefore) {
    EXPECT_EQ(testing_support::threadCountSettlingAt(*threadsBefore, kSettle), threadsBefore);
  }
}

}  // namespace
}  // namespace vortane
