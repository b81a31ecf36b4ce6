// Batched sends and receives over UDP on loopback: every datagram arrives as it was sent, one
// for one, whatever mix of sizes the batch holds (the system may carry runs of one size as a
// single message and must still deliver them apart).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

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

// Receives in batches of `room` until `count` datagrams came or a few seconds passed.
std::vector<Bytes> receiveAll(net::SocketHandle socket, std::size_t count, int room) {
  std::vector<Bytes> received;
  std::vector<Bytes> buffers(static_cast<std::size_t>(room), Bytes(2000));
  std::vector<net::Datagram> slots(static_cast<std::size_t>(room));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < room; ++i) slots[i] = {buffers[i].data(), 2000};
    const int got = net::receiveBatch(socket, slots.data(), room);
    if (got < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    for (int i = 0; i < got; ++i) {
      received.emplace_back(buffers[i].begin(), buffers[i].begin() + slots[i].length);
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
    for (const Case& c : cases) {
      SCOPED_TRACE(segmentation == net::Segmentation::off ? "one message each" : "segmented");
      auto [a, b] = connectedPair();
      std::vector<Bytes> datagrams = datagramsOf(c.sizes);
      std::vector<net::Datagram> batch;
      for (Bytes& bytes : datagrams) {
        batch.push_back({bytes.data(), static_cast<int>(bytes.size())});
      }
      const int count = static_cast<int>(batch.size());
      ASSERT_EQ(net::sendBatch(a.get(), batch.data(), count, segmentation), count) << c.name;
      EXPECT_EQ(receiveAll(b.get(), datagrams.size(), c.receiveRoom), datagrams) << c.name;
    }
  }
}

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
