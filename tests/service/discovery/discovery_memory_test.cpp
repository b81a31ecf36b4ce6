// Discovery with a memory of where this network's peer answered: a peer of the protected
// exchange is tried at once and offered as found before; one of the older exchange is neither
// tried nor kept, and neither is an address that means nothing without its interface.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "common/net/socket_library.h"
#include "common/net/socket_system.h"
#include "common/netinfo/local_networks.h"
#include "service/discovery/discovery.h"
#include "service/discovery/remembered/network_key.h"
#include "service/discovery/remembered/peer_entry.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;

// Entries in memory, shared with the test once the discovery owns the book.
struct Entries {
  std::mutex lock;
  std::map<std::string, std::string> byNetwork;
};

class SharedBook final : public PeerBook {
 public:
  explicit SharedBook(Entries& entries) : entries_(entries) {}
  std::string entryFor(const std::string& network) override {
    const std::lock_guard guard(entries_.lock);
    const auto found = entries_.byNetwork.find(network);
    return found == entries_.byNetwork.end() ? std::string() : found->second;
  }
  bool keep(const std::string& network, const std::string& entry) override {
    const std::lock_guard guard(entries_.lock);
    entries_.byNetwork[network] = entry;
    return true;
  }

 private:
  Entries& entries_;
};

// A listening socket on loopback: where the remembered peer answers.
struct Listener {
  Listener() {
    startSocketLibrary();
    net::parseAddress("127.0.0.1", 0, &address);
    socket = net::Socket(net::openSocket(AF_INET, SOCK_STREAM));
    bind(static_cast<NativeSocket>(socket.get()), address.get(), address.length);
    listen(static_cast<NativeSocket>(socket.get()), 4);
    address = net::localAddress(socket.get());
  }
  net::SocketAddress address;
  net::Socket socket;
};

LastPeer peerAt(const net::SocketAddress& control, bool protectedExchange) {
  LastPeer peer;
  peer.control = control;
  peer.identity = {"gate.use1.gw.test", protectedExchange};
  return peer;
}

struct Offers {
  std::mutex lock;
  std::condition_variable came;
  std::optional<PeerIdentity> first;
};

class DiscoveryMemory : public testing::Test {
 protected:
  void SetUp() override {
    network_ = networkKey(netinfo::attachedNetworks());
    if (network_.empty()) GTEST_SKIP() << "no network is attached here";
  }

  // A discovery of the local network (its browse may fail here: the memory does not need it).
  std::unique_ptr<Discovery> discovery() {
    return std::make_unique<Discovery>(
        phase_,
        [this](net::Socket, bool, const PeerIdentity& peer) {
          const std::lock_guard guard(offers_.lock);
          if (!offers_.first) offers_.first = peer;
          offers_.came.notify_all();
          return false;  // the test only looks
        },
        3, keys_, ".use1", std::make_unique<SharedBook>(entries_));
  }

  std::optional<PeerIdentity> firstOffer(milliseconds limit) {
    std::unique_lock guard(offers_.lock);
    offers_.came.wait_for(guard, limit, [this] { return offers_.first.has_value(); });
    return offers_.first;
  }

  std::string network_;
  Entries entries_;
  RunPhase phase_;
  const PinKeys keys_{};
  Offers offers_;
};

TEST_F(DiscoveryMemory, APeerOfTheProtectedExchangeIsTriedAtOnceAsFoundBefore) {
  const Listener peer;
  entries_.byNetwork[network_] = peerEntry(peerAt(peer.address, true), ".use1");
  auto found = discovery();
  found->start();
  const auto offer = firstOffer(milliseconds(5000));
  found->shutdown();
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->name, "gate.use1.gw.test");
  EXPECT_TRUE(offer->protectedExchange);
  EXPECT_TRUE(offer->foundBefore);
}

TEST_F(DiscoveryMemory, APeerOfTheOlderExchangeIsNotTriedFromMemory) {
  const Listener peer;
  entries_.byNetwork[network_] = peerEntry(peerAt(peer.address, false), ".use1");
  auto found = discovery();
  found->start();
  // Nobody connects: the listener has nothing to accept.
  net::SocketHandle socket = peer.socket.get();
  bool readable = false;
  EXPECT_EQ(net::pollReadable(&socket, &readable, 1, 1000), 0);
  found->shutdown();
  EXPECT_FALSE(firstOffer(milliseconds(0)).has_value());
}

TEST_F(DiscoveryMemory, OnlyAPeerOfTheProtectedExchangeAtAnAddressOfItsOwnIsKept) {
  net::SocketAddress gateway, linkLocal;
  ASSERT_TRUE(net::parseAddress("203.0.113.7", 9527, &gateway));
  ASSERT_TRUE(net::parseAddress("fe80::1", 9527, &linkLocal));
  const struct {
    LastPeer peer;
    bool kept;
  } cases[] = {
      {peerAt(gateway, false), false},
      {peerAt(linkLocal, true), false},
      {peerAt(gateway, true), true},
  };
  auto found = discovery();
  found->start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer.control.text());
    found->remember(c.peer);
    const std::lock_guard guard(entries_.lock);
    EXPECT_EQ(entries_.byNetwork.count(network_) == 1, c.kept);
  }
  found->shutdown();
  const auto kept = peerOfEntry(entries_.byNetwork[network_], ".use1");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->control.text(), "203.0.113.7");
}

}  // namespace
}  // namespace vortane
