// A sealed reply on the control channel: pieces that arrive close together make one reply, and
// bytes that do not open are given up after a short silence instead of at the reply's deadline,
// so a wrong PIN is known at once.

#include "service/tunnel/exchange/control_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "tests/support/loopback_tcp.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kNoDeadline{600000};
constexpr milliseconds kTestGap{2000};
constexpr milliseconds kShortGap{100};
// How long the sending end holds its connection open after its last piece: far past every gap.
constexpr milliseconds kHold{30000};

PinKeys keysOf(const std::string& pin) {
  auto keys = PinKeys::fromText(pin.c_str());
  EXPECT_TRUE(keys.ok());
  return keys.ok() ? std::move(keys.value()) : PinKeys();
}

std::vector<std::uint8_t> sealedUnder(const std::string& pin, const std::string& text) {
  const PinKeys keys = keysOf(pin);
  std::vector<std::uint8_t> record(text.size() + kGcmTagSize);
  EXPECT_TRUE(gcmSeal(keys.controlKey(), keys.controlNonce(),
                      reinterpret_cast<const std::uint8_t*>(text.data()), record.data(),
                      static_cast<std::uint32_t>(text.size())));
  return record;
}

struct Outcome {
  int length = -1;
  std::string text;
  bool beforeTheSenderClosed = false;
};

// Sends `record` cut after `cut` bytes (the rest `pause` later), keeps the connection open until
// the reply is read or kHold passes, and reads it under the PIN "12345678".
Outcome receive(const std::vector<std::uint8_t>& record, std::size_t cut, milliseconds pause,
                milliseconds quietGap) {
  auto [sender, receiver] = testing_tcp::connectedPair();
  std::atomic<bool> read{false};
  std::atomic<bool> closed{false};
  std::thread peer([&, socket = sender.get()] {
    net::sendBytes(socket, record.data(), static_cast<int>(cut));
    std::this_thread::sleep_for(pause);
    net::sendBytes(socket, record.data() + cut, static_cast<int>(record.size() - cut));
    for (auto until = std::chrono::steady_clock::now() + kHold;
         !read && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    closed = true;
  });
  const PinKeys keys = keysOf("12345678");
  std::uint8_t plaintext[kMaxControlReply];
  Outcome outcome;
  outcome.length = receiveSealedReply(receiver.get(), keys.controlKey(), keys.controlNonce(),
                                      plaintext, kMaxControlReply, kNoDeadline, quietGap);
  outcome.beforeTheSenderClosed = !closed;
  read = true;
  peer.join();
  if (outcome.length > 0) {
    outcome.text.assign(reinterpret_cast<const char*>(plaintext),
                        static_cast<std::size_t>(outcome.length));
  }
  return outcome;
}

TEST(ControlReply, PiecesCloseTogetherMakeOneReply) {
  const std::string list = R"([{"host":"10.0.0.1","port":4500}])";
  const std::vector<std::uint8_t> record = sealedUnder("12345678", list);
  for (const std::size_t cut : {std::size_t{1}, record.size() / 2, record.size() - 1}) {
    SCOPED_TRACE(cut);
    const Outcome outcome = receive(record, cut, milliseconds(50), kTestGap);
    EXPECT_EQ(outcome.length, static_cast<int>(list.size()));
    EXPECT_EQ(outcome.text, list);
  }
}

TEST(ControlReply, ARecordThatDoesNotOpenFailsAfterTheQuietGap) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> record;
    std::size_t cut;
  } cases[] = {
      {"sealed under another PIN", sealedUnder("87654321", "[]"), 4},
      {"sealed under another PIN, in one piece", sealedUnder("87654321", "[\"x\"]"), 0},
      {"garbage", std::vector<std::uint8_t>(40, 0x5a), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = receive(c.record, c.cut, milliseconds(0), kShortGap);
    EXPECT_EQ(outcome.length, kReplyUnopened);
    // Neither the reply's deadline nor the end of the connection ended the wait.
    EXPECT_TRUE(outcome.beforeTheSenderClosed);
  }
}

}  // namespace
}  // namespace vortane
