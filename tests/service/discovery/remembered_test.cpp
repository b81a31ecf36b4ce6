// The memory of where each network's peer answered: which networks count as the same, what an
// entry keeps and refuses, and the user's book.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/discovery/remembered/network_key.h"
#include "service/discovery/remembered/peer_book.h"
#include "service/discovery/remembered/peer_entry.h"

namespace vortane {
namespace {

using netinfo::AttachedNetwork;

AttachedNetwork v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, int length) {
  return {4, {a, b, c, d}, length, "eth0"};
}

AttachedNetwork v6(std::uint8_t first, std::uint8_t second, std::uint8_t last, int length) {
  AttachedNetwork network{6, {}, length, "eth0"};
  network.address[0] = first;
  network.address[1] = second;
  network.address[15] = last;
  return network;
}

TEST(NetworkKey, TheSameNetworksGiveTheSameKeyWhateverTheHostAndOrder) {
  const std::string home = networkKey({v4(192, 168, 1, 20, 24), v6(0xfd, 0x00, 5, 64)});
  ASSERT_EQ(home.size(), 64u);
  EXPECT_EQ(networkKey({v6(0xfd, 0x00, 9, 64), v4(192, 168, 1, 77, 24)}), home)
      << "another address on the same networks";
  EXPECT_EQ(networkKey({v4(192, 168, 1, 20, 24), v6(0xfd, 0x00, 5, 64), v4(127, 0, 0, 1, 8),
                        v4(169, 254, 3, 4, 16), v6(0xfe, 0x80, 7, 64), v6(0, 0, 1, 128)}),
            home)
      << "loopback and link-local are on every network";
  for (const auto& other : std::vector<std::vector<AttachedNetwork>>{
           {v4(192, 168, 2, 20, 24), v6(0xfd, 0x00, 5, 64)},
           {v4(192, 168, 1, 20, 23), v6(0xfd, 0x00, 5, 64)},
           {v4(192, 168, 1, 20, 24)},
       }) {
    EXPECT_NE(networkKey(other), home);
  }
  EXPECT_EQ(networkKey({v4(127, 0, 0, 1, 8), v6(0xfe, 0x80, 7, 64)}), "") << "nothing to tell";
  EXPECT_EQ(networkKey({}), "");
}

LastPeer peerAt(const std::string& address, std::uint16_t port, bool localNetwork,
                const std::string& name, bool protectedExchange) {
  LastPeer peer;
  EXPECT_TRUE(net::parseAddress(address, port, &peer.control)) << address;
  peer.localNetwork = localNetwork;
  peer.identity = {name, protectedExchange};
  return peer;
}

TEST(PeerEntry, APeerComesBackAsItWasMarkedAsFoundBefore) {
  const struct {
    LastPeer peer;
    const char* keptFor;
    const char* askedFor;
  } cases[] = {
      {peerAt("10.99.0.2", 5300, true, "Ana's phone \x01 x", false), ".use1", ".use1"},
      {peerAt("fd00:99::2", 443, false, "use1.gw.test", true), ".euw1", ".euw1"},
      {peerAt("192.168.1.9", 65535, true, "", true), ".use1", ".apse1"},  // a phone: any site
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer.identity.name);
    const std::string entry = peerEntry(c.peer, c.keptFor);
    EXPECT_EQ(entry.find('\n'), std::string::npos);
    const auto back = peerOfEntry(entry, c.askedFor);
    ASSERT_TRUE(back.has_value()) << entry;
    EXPECT_EQ(back->control.text(), c.peer.control.text());
    EXPECT_EQ(back->control.port(), c.peer.control.port());
    EXPECT_EQ(back->localNetwork, c.peer.localNetwork);
    EXPECT_EQ(back->identity.name, c.peer.identity.name);
    EXPECT_EQ(back->identity.protectedExchange, c.peer.identity.protectedExchange);
    EXPECT_TRUE(back->identity.foundBefore);
  }
}

TEST(PeerEntry, DamagedEntriesAndAnotherSitesGatewayGiveNoPeer) {
  const std::string gateway = peerEntry(peerAt("10.99.0.2", 443, false, "gw", false), ".use1");
  EXPECT_FALSE(peerOfEntry(gateway, ".euw1").has_value()) << "a gateway serves its own site";
  for (const char* entry : {
           "",
           "phone 10.99.0.2 5300 0 2e75736531",        // a word missing
           "phone 10.99.0.2 5300 0 2e75736531 6e 6e",  // a word too many
           "router 10.99.0.2 5300 0 2e75736531 6e",    // no such kind
           "phone 10.99.0.2 0 0 2e75736531 6e",        // port 0
           "phone 10.99.0.2 70000 0 2e75736531 6e",    // beyond the ports
           "phone 10.99.0.2 53a 0 2e75736531 6e",      // not a number
           "phone 10.99.0.2 5300 2 2e75736531 6e",     // neither 0 nor 1
           "phone 10.99.0.2 5300 0 2e75736531 6g",     // not hexadecimal
           "phone 10.99.0.2 5300 0 2e75736531 6",      // half a byte
           "phone 10.99.0.999 5300 0 2e75736531 6e",   // no address
       }) {
    EXPECT_FALSE(peerOfEntry(entry, ".use1").has_value()) << '"' << entry << '"';
  }
}

#ifndef _WIN32
// The test program's own state folder (test_main): the user's book is not touched.
TEST(PeerBook, KeepsTheNewestEntryOfEachNetworkAndTheLatestNetworks) {
  const auto book = userPeerBook();
  EXPECT_EQ(book->entryFor("home"), "");
  ASSERT_TRUE(book->keep("home", "phone 10.0.0.2 1 0 - -"));
  ASSERT_TRUE(book->keep("work", "gateway 10.0.0.3 2 0 - -"));
  ASSERT_TRUE(book->keep("home", "phone 10.0.0.4 3 1 - -"));
  EXPECT_EQ(book->entryFor("home"), "phone 10.0.0.4 3 1 - -");
  EXPECT_EQ(book->entryFor("work"), "gateway 10.0.0.3 2 0 - -");
  EXPECT_FALSE(book->keep("", "phone 10.0.0.4 3 1 - -")) << "no network, nothing kept";
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(book->keep("n" + std::to_string(i), "x"));
  EXPECT_EQ(book->entryFor("home"), "") << "the oldest networks go first";
  EXPECT_EQ(book->entryFor("work"), "");
  EXPECT_EQ(book->entryFor("n0"), "x");
  EXPECT_EQ(book->entryFor("n63"), "x");
}
#endif

}  // namespace
}  // namespace vortane
