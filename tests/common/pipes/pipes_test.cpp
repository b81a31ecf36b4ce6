#include "common/pipes/pipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/pipes/pipe_os.h"
#include "common/pipes/state_codes.h"
#include "tests/support/host/host_double.h"

namespace vortane::pipes {
namespace {

using std::chrono::milliseconds;
using testing_host::HostDouble;

constexpr const char* kTestPipe = "vortane-test-pipe";
constexpr milliseconds kArrival{5000};
// Long enough for a stray value to arrive, if one were coming.
constexpr milliseconds kQuiet{300};

TEST(StateMessage, PacksStateAndError) {
  using enum ServiceState;
  using enum ServiceErrorCode;
  struct Case {
    ServiceState state;
    ServiceErrorCode error;
    std::int32_t message;
  } const cases[] = {
      {stoped, controlFailed, 262},
      {started, none, 4},
      {discovering, none, 0},
      {stoped, dataPathFailed, 1030},
      {stoped, adapterFailed, 774},
      {stoped, startFailed, 1542},
      {stoped, leakProtectionFailed, 1286},
      {stoped, connectionLost, 1798},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeState(c.state, c.error), c.message);
    const DecodedState decoded = decodeState(c.message);
    EXPECT_EQ(decoded.verdict, DecodedState::Verdict::ok);
    EXPECT_EQ(decoded.state, c.state);
    EXPECT_EQ(decoded.error, c.error);
  }
}

TEST(StateMessage, BadNumbersAreToldApart) {
  using Verdict = DecodedState::Verdict;
  struct Case {
    std::int64_t message;
    Verdict verdict;
    std::int64_t stateNumber, errorNumber;
  } const cases[] = {
      {7, Verdict::badState, 7, 0},
      {-1, Verdict::badState, 255, 0},
      {0x01FF, Verdict::badState, 255, 2},
      {0x0F04, Verdict::badError, 4, 15},
      {0x0A06, Verdict::ok, 6, 10},
      {0x0706, Verdict::ok, 6, 7},
      {-256 + 6, Verdict::badError, 6, -1},
      {(std::int64_t{1} << 40) + 4, Verdict::badError, 4, std::int64_t{1} << 32},
      {0x0606, Verdict::ok, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const DecodedState decoded = decodeState(c.message);
    EXPECT_EQ(decoded.verdict, c.verdict);
    EXPECT_EQ(decoded.stateNumber, c.stateNumber);
    EXPECT_EQ(decoded.errorNumber, c.errorNumber);
  }
}

TEST(WritePipeValue, NobodyServingReturnsZeroAtOnce) {
  const auto begin = std::chrono::steady_clock::now();
  PipeConnection cached;
  EXPECT_EQ(writePipeValue("vortane-test-nobody", 1, nullptr), 0);
  EXPECT_EQ(writePipeValue("vortane-test-nobody", 1, &cached), 0);
  EXPECT_FALSE(cached.valid());
  // Well under the 5000 ms that a busy pipe may be waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(2500));
}

TEST(WritePipeValue, ValuesArriveInOrderAsLittleEndianIntegers) {
  HostDouble server(kTestPipe);
  const std::vector<std::int32_t> sent = {0, 1, -1, 262, 0x7FFFFFFF, INT32_MIN, 0x01020304};
  PipeConnection cached;
  for (const std::int32_t value : sent) EXPECT_EQ(writePipeValue(kTestPipe, value, &cached), 1);
  EXPECT_EQ(server.waitForValues(sent.size(), kArrival), sent);
  cached.close();
}

TEST(WritePipeValue, KeptConnectionIsReusedAndRenewedAfterTheServerRestarts) {
  PipeConnection cached;
  {
    HostDouble first(kTestPipe);
    ASSERT_EQ(writePipeValue(kTestPipe, 10, &cached), 1);
    ASSERT_TRUE(cached.valid());
    const std::intptr_t kept = cached.handle();
    ASSERT_EQ(writePipeValue(kTestPipe, 11, &cached), 1);
    EXPECT_EQ(cached.handle(), kept);
    EXPECT_EQ(first.waitForValues(2, kArrival), (std::vector<std::int32_t>{10, 11}));
    cached.close();  // the old server's reader ends with its connection
  }
  HostDouble second(kTestPipe);
  ASSERT_EQ(writePipeValue(kTestPipe, 12, &cached), 1);
  EXPECT_EQ(second.waitForValues(1, kArrival), (std::vector<std::int32_t>{12}));
  cached.close();
}

TEST(PipeServer, ClientsThatWriteAndLeaveAtOnceAreAllHeard) {
  // Each write is a connection of its own that closes right after its message, often before
  // the server has taken the connection up; several writers race for the instances.
  HostDouble server(kTestPipe);
  constexpr int kWriters = 4, kEach = 10;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < kEach; ++i) EXPECT_EQ(writePipeValue(kTestPipe, w * 100 + i, nullptr), 1);
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::vector<std::int32_t> values = server.waitForValues(kWriters * kEach, kArrival);
  std::sort(values.begin(), values.end());
  std::vector<std::int32_t> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i) expected.push_back(w * 100 + i);
  }
  EXPECT_EQ(values, expected);
}

TEST(PipeServer, MessagesThatArriveTogetherAreEachDelivered) {
  HostDouble server(kTestPipe);
  PipeConnection client(os::openClient(kTestPipe));
  ASSERT_TRUE(client.valid());
  const unsigned char threeAtOnce[12] = {5, 0, 0, 0, 6, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(os::writeOnce(client.handle(), threeAtOnce, sizeof(threeAtOnce)));
  EXPECT_EQ(server.waitForValues(3, kArrival), (std::vector<std::int32_t>{5, 262, -1}));
}

TEST(PipeServer, ReadsOtherThanExactlyFourBytesAreNotDelivered) {
  HostDouble server(kTestPipe);
  {
    PipeConnection partial(os::openClient(kTestPipe));
    ASSERT_TRUE(partial.valid());
    ASSERT_TRUE(os::writeOnce(partial.handle(), "abc", 3));
  }
  {
    PipeConnection silent(os::openClient(kTestPipe));
    ASSERT_TRUE(silent.valid());
  }
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(server.values().empty());
  // The server is still serving.
  EXPECT_EQ(writePipeValue(kTestPipe, 5, nullptr), 1);
  EXPECT_EQ(server.waitForValues(1, kArrival), (std::vector<std::int32_t>{5}));
}

struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<std::int32_t> last{0};
  static void record(std::int32_t value, void* context) {
    auto* self = static_cast<Recorder*>(context);
    self->last = value;
    ++self->calls;
  }
};

// Each end can ask who is at the other: a client refuses a server of the wrong process before it
// writes a word, a server closes a client of the wrong process unheard. Both ends here are this
// process, so the checks see this process's id.
TEST(PipeEnds, EachEndChecksWhichProcessIsAtTheOther) {
  long ownId = 0;
  {
    HostDouble server(kTestPipe);
    const PeerCheck refuse = [&ownId](long id) {
      ownId = id;
      return false;
    };
    EXPECT_EQ(writePipeValue(kTestPipe, 7, nullptr, refuse), 0);
    EXPECT_GT(ownId, 0) << "the system told the server's process";
    const PeerCheck accept = [ownId](long id) { return id == ownId; };
    EXPECT_EQ(writePipeValue(kTestPipe, 8, nullptr, accept), 1);
    EXPECT_EQ(server.waitForValues(1, kArrival), (std::vector<std::int32_t>{8}));
  }
  static Recorder heard;  // readers may outlive this test's scope
  for (const bool welcome : {false, true}) {
    SCOPED_TRACE(welcome);
    PipeServer server;
    std::atomic<int> asked{0};
    std::thread loop([&] {
      server.serve(kTestPipe, [](std::int32_t value) { Recorder::record(value, &heard); },
                   [&](long id) {
                     ++asked;
                     return welcome && id == ownId;
                   });
    });
    // Until the server has looked at a client (the first writes may find no server yet).
    const auto deadline = std::chrono::steady_clock::now() + kArrival;
    while (asked.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      writePipeValue(kTestPipe, welcome ? 2 : 1, nullptr);
      std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_GT(asked.load(), 0);
    if (welcome) {
      while (heard.calls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
      }
    } else {
      std::this_thread::sleep_for(kQuiet);
    }
    EXPECT_EQ(heard.calls.load() > 0, welcome);
    server.stopAndWake(kTestPipe);
    loop.join();
  }
  EXPECT_EQ(heard.last.load(), 2);
}


TEST(PipeServer, AfterStopTheLoopEndsWithTheNextClientAndAWaitingReaderDeliversOnce) {
  static Recorder recorder;  // readers may outlive this test's scope
  PipeServer server;
  std::atomic<bool> returned{false};
  std::thread loop([&] {
    server.serve(kTestPipe, Recorder::record, &recorder);
    returned = true;
  });
  PipeConnection waiting;
  // A delivered value proves the loop has taken this client and waits for the next.
  while (writePipeValue(kTestPipe, 41, &waiting) != 1) std::this_thread::sleep_for(kQuiet);
  while (recorder.calls.load() != 1) std::this_thread::sleep_for(milliseconds(10));
  server.stop();
  std::this_thread::sleep_for(kQuiet);
  EXPECT_FALSE(returned) << "the loop waits for one more client after stop";
  // A reader already waiting in its read still hands over the next value, then ends.
  ASSERT_EQ(writePipeValue(kTestPipe, 42, &waiting), 1);
  while (recorder.calls.load() != 2) std::this_thread::sleep_for(milliseconds(10));
  // The wake-up client: its connection alone ends the loop. Its own reader sees the cleared
  // flag and may close before the value is written, so whether the write lands is open.
  writePipeValue(kTestPipe, 0, nullptr);
  loop.join();
  EXPECT_TRUE(returned);
  // That reader has ended: nothing more is delivered, and nobody serves the name any longer.
  writePipeValue(kTestPipe, 43, &waiting);
  EXPECT_EQ(writePipeValue(kTestPipe, 44, nullptr), 0);
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(recorder.calls.load(), 2);
  EXPECT_EQ(recorder.last.load(), 42);
  // Once stopped, a server never starts again.
  server.serve(kTestPipe, Recorder::record, &recorder);
}

}  // namespace
}  // namespace vortane::pipes
