// Batched sends and receives over UDP on loopback: every datagram arrives as it was sent, one
// for one, whatever mix of sizes the batch holds (the system may carry runs of one size as a
// single message and must still deliver them apart, and the reader gets them joined and cuts
// them apart itself).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/net/datagram_reader.h"
#include "common/net/socket_library.h"
#include "common/net/socket_os.h"
#include "common/net/socket_system.h"
#include "tests/support/loopback_udp.h"

namespace vortane {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing_udp::boundSocket;
using testing_udp::connectedPair;
using testing_udp::connectTo;

// Datagram i of the given sizes: its bytes tell its number and position.
std::vector<Bytes> datagramsOf(const std::vector<int>& sizes) {
  std::vector<Bytes> datagrams;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Bytes bytes(static_cast<std::size_t>(sizes[i]));
    for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<std::uint8_t>(i * 31 + j);
    datagrams.push_back(bytes);
  }
  return datagrams;
}

// Receives in batches of `room` slots of `capacity` bytes with `receive(slots, room)` until
// `count` datagrams came or a few seconds passed.
template <typename Receive>
std::vector<Bytes> receiveAll(Receive&& receive, std::size_t count, int room, int capacity = 2000) {
  std::vector<Bytes> received;
  std::vector<Bytes> buffers(static_cast<std::size_t>(room), Bytes(capacity));
  std::vector<net::Datagram> slots(static_cast<std::size_t>(room));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < room; ++i) slots[i] = {buffers[i].data(), capacity};
    const int got = receive(slots.data(), room);
    if (got < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A reader points the slots at its own memory; a plain receive fills ours.
    for (int i = 0; i < got; ++i) {
      const auto* bytes = static_cast<const std::uint8_t*>(slots[i].data);
      received.emplace_back(bytes, bytes + slots[i].length);
    }
  }
  return received;
}

TEST(SocketBatch, EveryDatagramArrivesWholeAndApartInOrder) {
  std::vector<int> many(150, 1344);
  many.back() = 700;
  struct Case {
    const char* name;
    std::vector<int> sizes;
    int receiveRoom;
  } const cases[] = {
      {"one", {100}, 8},
      {"a run of one size", std::vector<int>(20, 1344), 64},
      {"a run ending shorter", {1344, 1344, 1344, 500}, 3},
      {"shorter in the middle", {1344, 500, 1344, 1344, 16}, 64},
      {"longer after shorter", {16, 16, 1344, 16, 16, 16}, 64},
      {"empty among others", {44, 0, 44, 44}, 64},
      {"more than one call's worth", many, 64},
      {"acknowledgements", std::vector<int>(64, 16), 64},
  };
  for (const net::Segmentation segmentation :
       {net::Segmentation::allowed, net::Segmentation::off}) {
    for (const bool joined : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(segmentation == net::Segmentation::off ? "one message each" : "segmented");
        SCOPED_TRACE(joined ? "the reader" : "receiveBatch");
        auto [a, b] = connectedPair();
        // Made before anything is sent: the system joins only what arrives after.
        std::optional<net::DatagramReader> reader;
        if (joined) reader.emplace(b.get());
        std::vector<Bytes> datagrams = datagramsOf(c.sizes);
        std::vector<net::Datagram> batch;
        for (Bytes& bytes : datagrams) {
          batch.push_back({bytes.data(), static_cast<int>(bytes.size())});
        }
        const int count = static_cast<int>(batch.size());
        ASSERT_EQ(net::sendBatch(a.get(), batch.data(), count, segmentation), count) << c.name;
        const net::SocketHandle socket = b.get();
        const auto receive = [&](net::Datagram* slots, int room) {
          return reader ? reader->receive(slots, room) : net::receiveBatch(socket, slots, room);
        };
        EXPECT_EQ(receiveAll(receive, datagrams.size(), c.receiveRoom), datagrams) << c.name;
      }
    }
  }
}

#ifndef _WIN32
// A run the system joined, cut apart again: more datagrams than the room of one call, each
// longer than its slot (cut to the slot, as a single receive cuts it), and an empty one after.
TEST(DatagramReader, CutsJoinedRunsIntoSlots) {
  auto [a, b] = connectedPair();
  net::DatagramReader reader(b.get());
  ASSERT_TRUE(reader.joinsRuns());
  std::vector<Bytes> datagrams = datagramsOf({1000, 1000, 1000, 1000, 1000, 600, 0, 300});
  std::vector<net::Datagram> batch;
  for (Bytes& bytes : datagrams) batch.push_back({bytes.data(), static_cast<int>(bytes.size())});
  ASSERT_EQ(net::sendBatch(a.get(), batch.data(), 8), 8);
  std::vector<Bytes> expected;
  for (const Bytes& bytes : datagrams) {
    expected.emplace_back(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 700));
  }
  const auto receive = [&](net::Datagram* slots, int room) { return reader.receive(slots, room); };
  EXPECT_EQ(receiveAll(receive, expected.size(), 2, 700), expected);
  Bytes buffer(100);
  net::Datagram slot{buffer.data(), 100};
  EXPECT_EQ(reader.receive(&slot, 1), -1);
  EXPECT_TRUE(net::lastErrorWouldBlock());
}

// Once the reader goes, the socket hands over single datagrams again.
TEST(DatagramReader, LeavesTheSocketAsItFoundIt) {
  auto [a, b] = connectedPair();
  { net::DatagramReader reader(b.get()); }
  std::vector<Bytes> datagrams = datagramsOf(std::vector<int>(10, 500));
  std::vector<net::Datagram> batch;
  for (Bytes& bytes : datagrams) batch.push_back({bytes.data(), static_cast<int>(bytes.size())});
  ASSERT_EQ(net::sendBatch(a.get(), batch.data(), 10), 10);
  const net::SocketHandle socket = b.get();
  const auto receive = [&](net::Datagram* slots, int room) {
    return net::receiveBatch(socket, slots, room);
  };
  EXPECT_EQ(receiveAll(receive, datagrams.size(), 64), datagrams);
}
#endif

TEST(SocketBatch, NothingToReceiveIsAWouldBlock) {
  auto [a, b] = connectedPair();
  Bytes buffer(100);
  net::Datagram slot{buffer.data(), 100};
  EXPECT_EQ(net::receiveBatch(b.get(), &slot, 1), -1);
  EXPECT_TRUE(net::lastErrorWouldBlock());
  EXPECT_EQ(net::sendBatch(a.get(), &slot, 0), 0);
}

}  // namespace
}  // namespace vortane
