#include "service/discovery/lan_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/net/socket_library.h"
#include "common/net/socket_system.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;

// The system's service discovery as the provider sees it; the test plays the system's threads.
struct FakeSystem {
  long browseAnswer = dnssd::kRequestPending;
  long resolveAnswer = dnssd::kRequestPending;
  int browses = 0;
  int browseCancels = 0;
  int resolveCancels = 0;
  dnssd::BrowseCallback browseCallback = nullptr;
  void* browseContext = nullptr;
  struct Resolve {
    std::string instance;
    dnssd::ResolveCallback callback;
    void* context;
  };
  std::vector<Resolve> resolves;

  void announce(const std::string& instance) { browseCallback(0, browseContext, &instance); }
  void answer(int resolve, const dnssd::ResolvedInstance& instance) {
    resolves.at(resolve).callback(0, resolves.at(resolve).context, &instance);
  }
  void fail(int resolve) {
    resolves.at(resolve).callback(1460, resolves.at(resolve).context, nullptr);
  }
};

FakeSystem* fakeSystem = nullptr;

class FakeDiscovery final : public dnssd::ServiceDiscovery {
 public:
  long browse(const std::string& query, dnssd::BrowseCallback callback, void* context,
              dnssd::CancelRecord*) override {
    EXPECT_EQ(query, "_vortane_any._tcp.local");
    ++fakeSystem->browses;
    fakeSystem->browseCallback = callback;
    fakeSystem->browseContext = context;
    return fakeSystem->browseAnswer;
  }
  long resolve(const std::string& instance, dnssd::ResolveCallback callback, void* context,
               dnssd::CancelRecord*) override {
    fakeSystem->resolves.push_back({instance, callback, context});
    return fakeSystem->resolveAnswer;
  }
  long browseCancel(dnssd::CancelRecord*) override {
    ++fakeSystem->browseCancels;
    return 0;
  }
  long resolveCancel(dnssd::CancelRecord*) override {
    ++fakeSystem->resolveCancels;
    return 0;
  }
};

// The local network's provider uses none of the PIN's keys.
const PinKeys noKeys;

std::unique_ptr<dnssd::ServiceDiscovery> openFake() {
  return std::make_unique<FakeDiscovery>();
}

std::unique_ptr<dnssd::ServiceDiscovery> openNothing() {
  return nullptr;
}

// The session set-up's side of the hand-over: keeps the connected sockets it is given, and who
// each peer is.
struct HandOvers {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<net::Socket> sockets;
  std::vector<PeerIdentity> peers;

  bool waitFor(std::size_t count) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::seconds(10),
                            [&] { return sockets.size() >= count; });
  }
  std::size_t count() {
    const std::lock_guard guard(lock);
    return sockets.size();
  }
  void keep(net::Socket socket, const PeerIdentity& peer) {
    const std::lock_guard guard(lock);
    sockets.push_back(std::move(socket));
    peers.push_back(peer);
    arrived.notify_all();
  }
  AnyLANProvider::HandOver handOver() {
    return [this](net::Socket socket, const PeerIdentity& peer) { keep(std::move(socket), peer); };
  }
};

// A TCP listener on a loopback address, on the given port or any free one.
struct Listener {
  net::Socket socket;
  std::uint16_t port = 0;

  Listener(const char* address, std::uint16_t wantedPort, int backlog = 8) {
    net::SocketAddress local;
    if (!net::parseAddress(address, wantedPort, &local)) return;
    socket = net::Socket(net::openSocket(local.family(), SOCK_STREAM));
    if (bind(static_cast<NativeSocket>(socket.get()), local.get(), local.length) != 0 ||
        listen(static_cast<NativeSocket>(socket.get()), backlog) != 0) {
      socket.close();
      return;
    }
    port = net::localAddress(socket.get()).port();
  }
  bool valid() const { return socket.valid(); }
};

dnssd::ResolvedInstance instanceAt(std::uint16_t port, bool ipv4, bool ipv6) {
  dnssd::ResolvedInstance instance;
  instance.port = port;
  instance.hasIpv4 = ipv4;
  instance.ipv4 = {127, 0, 0, 1};
  instance.hasIpv6 = ipv6;
  instance.ipv6 = {};
  instance.ipv6[15] = 1;  // ::1
  return instance;
}

// The address a handed-over socket is connected to.
net::SocketAddress remoteOf(const net::Socket& socket) {
  net::SocketAddress address;
  auto length = static_cast<socklen_t>(sizeof(address.bytes));
  getpeername(static_cast<NativeSocket>(socket.get()), address.get(), &length);
  address.length = static_cast<int>(length);
  return address;
}

class LanProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startSocketLibrary();
    fakeSystem = &system_;
  }
  void TearDown() override {
    provider_.reset();
    fakeSystem = nullptr;
  }
  AnyLANProvider& provider() { return *provider_; }

  FakeSystem system_;
  HandOvers handed_;
  std::unique_ptr<AnyLANProvider> provider_ =
      std::make_unique<AnyLANProvider>(&openFake, handed_.handOver());
};

TEST_F(LanProviderTest, AnInstanceAnnouncedTwiceIsResolvedOnceAndHandedOver) {
  Listener phone("127.0.0.1", 0);
  ASSERT_TRUE(phone.valid());
  ASSERT_TRUE(provider().start(noKeys).ok());
  EXPECT_TRUE(provider().start(noKeys).ok());  // already browsing: nothing new
  EXPECT_EQ(system_.browses, 1);
  system_.announce("phone._vortane_any._tcp.local");
  system_.announce("phone._vortane_any._tcp.local");
  ASSERT_EQ(system_.resolves.size(), 1u);
  EXPECT_EQ(system_.resolves[0].instance, "phone._vortane_any._tcp.local");
  dnssd::ResolvedInstance instance = instanceAt(phone.port, true, false);
  instance.text = {"txtvers=1", "vtx=cpace1"};
  system_.answer(0, instance);
  ASSERT_TRUE(handed_.waitFor(1));
  EXPECT_EQ(remoteOf(handed_.sockets[0]).port(), phone.port);
  // Known by its instance name, with the exchange its TXT record announced.
  EXPECT_EQ(handed_.peers[0].name, "phone._vortane_any._tcp.local");
  EXPECT_TRUE(handed_.peers[0].protectedExchange);
}

TEST_F(LanProviderTest, AnInstancesIpv4AddressGoesFirstAndItsIpv6AddressNextWhenItRefuses) {
  for (const bool ipv4Listens : {true, false}) {
    SCOPED_TRACE(ipv4Listens ? "IPv4 accepts" : "IPv4 refuses");
    Listener phone6("::1", 0);
    if (!phone6.valid()) GTEST_SKIP() << "no IPv6 loopback here";
    std::unique_ptr<Listener> phone4;
    if (ipv4Listens) {
      phone4 = std::make_unique<Listener>("127.0.0.1", phone6.port);
      ASSERT_TRUE(phone4->valid());
    }
    provider_ = std::make_unique<AnyLANProvider>(&openFake, handed_.handOver());
    system_.resolves.clear();
    handed_.sockets.clear();
    handed_.peers.clear();
    ASSERT_TRUE(provider().start(noKeys).ok());
    system_.announce("phone._vortane_any._tcp.local");
    system_.answer(0, instanceAt(phone6.port, true, true));
    ASSERT_TRUE(handed_.waitFor(1));
    EXPECT_EQ(remoteOf(handed_.sockets[0]).family(), ipv4Listens ? AF_INET : AF_INET6);
  }
}

TEST_F(LanProviderTest, TheInstanceResolvedFirstIsTriedFirst) {
  Listener first("127.0.0.1", 0), second("127.0.0.1", 0);
  ASSERT_TRUE(first.valid() && second.valid());
  ASSERT_TRUE(provider().start(noKeys).ok());
  system_.announce("a._vortane_any._tcp.local");
  system_.announce("b._vortane_any._tcp.local");
  ASSERT_EQ(system_.resolves.size(), 2u);
  system_.answer(1, instanceAt(first.port, true, false));  // b answers before a
  system_.answer(0, instanceAt(second.port, true, false));
  // (The real hand-over stops the provider; this one does not, so a later worker may hand
  // over the other instance too.)
  ASSERT_TRUE(handed_.waitFor(1));
  const std::lock_guard guard(handed_.lock);
  EXPECT_EQ(remoteOf(handed_.sockets[0]).port(), first.port);
  EXPECT_EQ(handed_.peers[0].name, "b._vortane_any._tcp.local");
  EXPECT_FALSE(handed_.peers[0].protectedExchange);  // no TXT announcement: the older exchange
}

TEST_F(LanProviderTest, AFailedResolveIsForgottenAndTriedAgainAtTheNextAnnouncement) {
  ASSERT_TRUE(provider().start(noKeys).ok());
  system_.announce("phone._vortane_any._tcp.local");
  system_.fail(0);
  system_.announce("phone._vortane_any._tcp.local");
  EXPECT_EQ(system_.resolves.size(), 2u);
  // A resolve that does not start is forgotten at once.
  system_.resolveAnswer = 87;
  system_.announce("other._vortane_any._tcp.local");
  system_.announce("other._vortane_any._tcp.local");
  EXPECT_EQ(system_.resolves.size(), 4u);
}

TEST_F(LanProviderTest, StopCancelsEverythingAndAFreshStartResolvesAgain) {
  ASSERT_TRUE(provider().start(noKeys).ok());
  system_.announce("a._vortane_any._tcp.local");
  system_.announce("b._vortane_any._tcp.local");
  EXPECT_TRUE(provider().stop().ok());
  EXPECT_EQ(system_.browseCancels, 1);
  EXPECT_EQ(system_.resolveCancels, 2);
  EXPECT_TRUE(provider().stop().ok());  // not browsing: nothing more
  EXPECT_EQ(system_.browseCancels, 1);
  // A late answer of a cancelled resolve finds its context alive and changes nothing.
  system_.fail(0);
  ASSERT_TRUE(provider().start(noKeys).ok());
  system_.announce("a._vortane_any._tcp.local");
  EXPECT_EQ(system_.resolves.size(), 3u);
}

TEST_F(LanProviderTest, StopEndsAConnectInProgress) {
  // A listener whose queue is full drops new connection requests: the next connect blocks
  // until the queue has room again and the request is repeated (about a second).
  Listener phone("127.0.0.1", 0, 0);
  ASSERT_TRUE(phone.valid());
  net::Socket filler(net::openSocket(AF_INET, SOCK_STREAM));
  net::SocketAddress address =
      net::ipv4Address(std::array<std::uint8_t, 4>{127, 0, 0, 1}.data(), phone.port);
  ASSERT_EQ(connect(static_cast<NativeSocket>(filler.get()), address.get(), address.length), 0);
  ASSERT_TRUE(provider().start(noKeys).ok());
  system_.announce("phone._vortane_any._tcp.local");
  system_.answer(0, instanceAt(phone.port, true, false));
  std::this_thread::sleep_for(milliseconds(200));
  ASSERT_EQ(handed_.count(), 0u);  // still connecting
  EXPECT_TRUE(provider().stop().ok());
  // The queue has room again: a connect still going would now be taken and handed over.
  net::Socket accepted(static_cast<net::SocketHandle>(
      accept(static_cast<NativeSocket>(phone.socket.get()), nullptr, nullptr)));
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_EQ(handed_.count(), 0u);
}

TEST(LanProviderWithoutSystem, StartFailsAndStopIsHarmless) {
  HandOvers handed;
  AnyLANProvider never(&openFake, handed.handOver());
  EXPECT_TRUE(never.stop().ok());  // never started
  AnyLANProvider without(&openNothing, handed.handOver());
  EXPECT_FALSE(without.start(noKeys).ok());
  EXPECT_TRUE(without.stop().ok());
}

TEST_F(LanProviderTest, ABrowseThatDoesNotStartLeavesTheProviderIdle) {
  system_.browseAnswer = 1460;
  EXPECT_FALSE(provider().start(noKeys).ok());
  system_.browseAnswer = dnssd::kRequestPending;
  EXPECT_TRUE(provider().start(noKeys).ok());
  EXPECT_EQ(system_.browses, 2);
}

}  // namespace
}  // namespace vortane
