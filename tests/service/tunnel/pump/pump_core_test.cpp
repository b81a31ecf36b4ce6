// The packet pump's rules without sockets or threads: frames, in-order delivery, and the send
// queue's acknowledgements and resends, with time passed in.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "common/threads/wait_handles.h"
#include "service/tunnel/pump/ack_mailbox.h"
#include "service/tunnel/pump/data_frame.h"
#include "service/tunnel/pump/nonce_source.h"
#include "service/tunnel/pump/receive_order.h"
#include "service/tunnel/pump/send_queue.h"
#include "tests/support/failing_random.h"

namespace vortane {
namespace {

const std::uint8_t kKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

const std::uint8_t kNonce[kFrameNonceSize] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(DataFrame, SealsOpensAndRefusesTampering) {
  GcmKey sealer(kKey, GcmKey::Use::seal);
  GcmKey opener(kKey, GcmKey::Use::open);
  std::vector<std::uint8_t> frame(kMaxSendFrame);
  std::memset(framePayload(frame.data()), 0x42, kMaxSendPayload);
  const std::uint32_t length = sealFrame(frame.data(), kNonce, kMaxSendPayload, 1001, 77, sealer);
  EXPECT_EQ(length, 1344u);
  std::vector<std::uint8_t> copy(frame.begin(), frame.begin() + length);
  ASSERT_EQ(openFrame(copy.data(), length, opener), static_cast<int>(kMaxSendPayload));
  EXPECT_EQ(frameSequence(copy.data()), 1001u);
  EXPECT_EQ(frameAcknowledgement(copy.data()), 77u);
  EXPECT_EQ(framePayload(copy.data())[kMaxSendPayload - 1], 0x42);

  for (const std::size_t at : {0u, 12u, 30u, 1343u}) {
    std::vector<std::uint8_t> bad(frame.begin(), frame.begin() + length);
    bad[at] ^= 1;
    EXPECT_EQ(openFrame(bad.data(), length, opener), -1) << at;
  }
  std::vector<std::uint8_t> ack(kFrameOverhead);
  ASSERT_EQ(sealFrame(ack.data(), kNonce, 0, 5, 4, sealer), kFrameOverhead);
  EXPECT_EQ(openFrame(ack.data(), kFrameOverhead, opener), 0);
  EXPECT_EQ(openFrame(ack.data(), kFrameOverhead - 1, opener), -1);
  // A key turned the other way round neither seals nor opens.
  EXPECT_EQ(sealFrame(ack.data(), kNonce, 0, 5, 4, opener), 0u);
  EXPECT_EQ(openFrame(ack.data(), kFrameOverhead, sealer), -1);
}

TEST(NonceSource, EveryNonceOnceAndNoneAfterAFailedDraw) {
  testing_random::FailingRandom random(2);
  NonceSource nonces(random);
  std::set<std::vector<std::uint8_t>> seen;
  for (std::uint32_t i = 0; i < 2 * NonceSource::kPerDraw; ++i) {
    const std::uint8_t* nonce = nonces.next();
    ASSERT_NE(nonce, nullptr) << i;
    seen.emplace(nonce, nonce + kFrameNonceSize);
  }
  EXPECT_EQ(seen.size(), 2 * NonceSource::kPerDraw);
  // The generator fails: no nonce, and none of the pool's old ones again, however often asked.
  EXPECT_EQ(nonces.next(), nullptr);
  EXPECT_EQ(nonces.next(), nullptr);
}

TEST(DataFrame, PlainAckLayout) {
  std::uint8_t plain[kPlainAckSize];
  writePlainAck(plain, 0x0102030405060708ull, 9);
  EXPECT_EQ(plain[0], 0x08);
  EXPECT_EQ(plain[7], 0x01);
  EXPECT_EQ(loadLe64(plain + 8), 9u);
}

TEST(ReceiveOrder, DeliversInSequenceOrderOnceEach) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> arrivals;
    std::vector<Arrival> outcomes;
    std::vector<std::uint64_t> delivered;
  } const cases[] = {
      {"in order", {101, 102}, {Arrival::delivered, Arrival::delivered}, {101, 102}},
      {"reversed",
       {103, 102, 101},
       {Arrival::waiting, Arrival::waiting, Arrival::delivered},
       {101, 102, 103}},
      {"duplicate of delivered",
       {101, 101, 100},
       {Arrival::delivered, Arrival::duplicate, Arrival::duplicate},
       {101}},
      {"duplicate of waiting",
       {103, 103, 101, 102},
       {Arrival::waiting, Arrival::duplicate, Arrival::delivered, Arrival::delivered},
       {101, 102, 103}},
  };
  for (const Case& c : cases) {
    ReceiveOrder order(100, 20480);
    std::vector<std::uint64_t> delivered;
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
      // The frame is the caller's: a frame that waits was copied, so whatever the caller does
      // with its memory afterwards changes nothing.
      std::vector<std::uint8_t> datagram(kFrameOverhead + 1,
                                         static_cast<std::uint8_t>(c.arrivals[i]));
      const Arrival outcome =
          order.accept(c.arrivals[i], FrameView{datagram.data(), 1},
                       [&](FrameView f) { delivered.push_back(f.datagram[0]); });
      std::fill(datagram.begin(), datagram.end(), 0);
      EXPECT_EQ(outcome, c.outcomes[i]) << c.name << " arrival " << i;
    }
    EXPECT_EQ(delivered, c.delivered) << c.name;
    EXPECT_EQ(order.recvSeq(), 100 + c.delivered.size()) << c.name;
  }
}

TEST(ReceiveOrder, MoreWaitingThanTheWindowOverflows) {
  ReceiveOrder order(0, 3);
  const std::vector<std::uint8_t> datagram(kFrameOverhead, 0);
  for (std::uint64_t s : {2u, 3u, 4u}) {
    EXPECT_EQ(order.accept(s, FrameView{datagram.data(), 0}, [](FrameView) {}), Arrival::waiting);
  }
  EXPECT_EQ(order.accept(5, FrameView{datagram.data(), 0}, [](FrameView) {}), Arrival::overflow);
}

std::unique_ptr<SendEntry> frameNumbered(std::uint64_t sequence) {
  auto entry = std::make_unique<SendEntry>();
  entry->sequence = sequence;
  return entry;
}

SendQueue queueOf(std::initializer_list<std::uint64_t> numbers, std::uint64_t sentAt,
                  std::size_t window = 20480) {
  SendQueue queue(window);
  for (const std::uint64_t n : numbers) queue.push(frameNumbered(n), SendOutcome::whole, sentAt);
  return queue;
}

std::vector<std::uint64_t> numbersIn(SendQueue& queue, std::uint64_t now) {
  std::vector<std::uint64_t> numbers;
  // A pass far in the future makes every entry due: it lists them without ending anything.
  queue.resendDue(now, [&](SendEntry& e) {
    numbers.push_back(e.sequence);
    --e.sendCount;
    return SendOutcome::failed;
  });
  return numbers;
}

TEST(SendQueue, CumulativeAndSelectiveAcknowledgement) {
  struct Case {
    const char* name;
    std::uint64_t sequence, cumulative;
    std::vector<std::uint64_t> left;
  } const cases[] = {
      {"cumulative", 3, 3, {4, 5, 6}},
      {"selective beyond cumulative", 5, 2, {3, 4, 6}},
      {"unknown number", 9, 0, {1, 2, 3, 4, 5, 6}},
      {"everything", 6, 6, {}},
  };
  for (const Case& c : cases) {
    SendQueue queue = queueOf({1, 2, 3, 4, 5, 6}, 1000);
    EXPECT_TRUE(queue.acknowledge(c.sequence, c.cumulative, 1100)) << c.name;
    EXPECT_EQ(numbersIn(queue, 1'000'000), c.left) << c.name;
  }
}

TEST(SendQueue, RoundTripEstimateFromAcknowledgedFrames) {
  SendQueue queue = queueOf({1, 2}, 1000);
  EXPECT_EQ(queue.rttEstimate(), 200u);
  queue.acknowledge(1, 1, 1100);  // (100 + 200) / 2 + 20
  EXPECT_EQ(queue.rttEstimate(), 170u);
  queue.acknowledge(7, 1, 1200);  // not in the queue: no change
  EXPECT_EQ(queue.rttEstimate(), 170u);
  queue.acknowledge(2, 1, 1050);  // selective: (50 + 170) / 2 + 20
  EXPECT_EQ(queue.rttEstimate(), 130u);
}

// A resent frame's acknowledgement may answer any of its sends: measured from its last send, it
// only ever raises the estimate. A path that loses every first send and answers each resend
// after 100 ms leaves the estimate as it was (it does not grow with its own resend waits); one
// that answers after 400 ms raises it.
TEST(SendQueue, ResentFramesAreMeasuredFromTheirLastSend) {
  struct Case {
    std::uint64_t answerMs;
    std::uint64_t estimate;
  } const cases[] = {{100, 200}, {400, 439}};
  for (const Case& c : cases) {
    SendQueue queue(20480);
    std::uint64_t now = 1000;
    for (std::uint64_t n = 1; n <= 10; ++n) {
      queue.push(frameNumbered(n), SendOutcome::whole, now);
      bool resent = false;
      while (!resent) {
        now += 20;
        queue.resendDue(now, [&](SendEntry&) {
          resent = true;
          return SendOutcome::whole;
        });
      }
      now += c.answerMs;
      queue.acknowledge(n, n, now);
    }
    // (400 + rtt) / 2 + 20 climbs towards 440.
    EXPECT_EQ(queue.rttEstimate(), c.estimate) << c.answerMs;
  }
}

TEST(SendQueue, ResendsWithGrowingGapsAndGivesUpAfterEightSends) {
  SendQueue queue = queueOf({1}, 1000);  // the first send, rtt 200
  std::vector<std::uint64_t> sendTimes = {1000};
  std::uint64_t now = 1000;
  bool alive = true;
  for (; alive && now < 20000; now += 20) {
    alive = queue.resendDue(now, [&](SendEntry&) {
      sendTimes.push_back(now);
      return SendOutcome::whole;
    });
  }
  EXPECT_FALSE(alive);
  ASSERT_EQ(sendTimes.size(), 8u);
  // Each gap is more than send count x rtt: 200, 400, 600, ... (on a 20 ms tick).
  for (std::size_t i = 1; i < sendTimes.size(); ++i) {
    EXPECT_EQ(sendTimes[i] - sendTimes[i - 1], 200 * i + 20) << i;
  }
}

TEST(SendQueue, UnsentFramesAreDueAtOnceAndWouldBlockEndsThePassUntilSoonAfter) {
  SendQueue queue(20480);
  queue.push(frameNumbered(1), SendOutcome::failed, 1000);
  queue.push(frameNumbered(2), SendOutcome::failed, 1000);
  EXPECT_EQ(queue.nextDue(), std::optional<std::uint64_t>(1000));
  std::vector<std::uint64_t> tried;
  EXPECT_TRUE(queue.resendDue(1000, [&](SendEntry& e) {
    tried.push_back(e.sequence);
    return SendOutcome::wouldBlock;
  }));
  EXPECT_EQ(tried, std::vector<std::uint64_t>{1});
  // A full socket is not asked again at once: the sender would only spin.
  EXPECT_EQ(queue.nextDue(), std::optional<std::uint64_t>(1005));
  EXPECT_TRUE(queue.resendDue(1004, [&](SendEntry& e) {
    tried.push_back(e.sequence);
    return SendOutcome::whole;
  }));
  EXPECT_EQ(tried, std::vector<std::uint64_t>{1});
  EXPECT_TRUE(queue.resendDue(1005, [&](SendEntry& e) {
    tried.push_back(e.sequence);
    return SendOutcome::whole;
  }));
  EXPECT_EQ(tried, (std::vector<std::uint64_t>{1, 1, 2}));
  int calls = 0;
  EXPECT_TRUE(queue.resendDue(1015, [&](SendEntry&) {
    ++calls;
    return SendOutcome::whole;
  }));
  EXPECT_EQ(calls, 0) << "both went out whole 10 ms ago: nothing is due yet";
}

// The sender sleeps until the next resend: never past one that is due, and not at all with
// nothing to resend.
TEST(SendQueue, TheNextResendIsKnownWithoutAPass) {
  SendQueue queue(20480);
  EXPECT_EQ(queue.nextDue(), std::nullopt);
  queue.push(frameNumbered(1), SendOutcome::whole, 1000);  // due after 1 x rtt (200)
  queue.push(frameNumbered(2), SendOutcome::whole, 1100);
  EXPECT_EQ(queue.nextDue(), std::optional<std::uint64_t>(1201));
  int sends = 0;
  const auto count = [&](SendEntry&) {
    ++sends;
    return SendOutcome::whole;
  };
  EXPECT_TRUE(queue.resendDue(1201, count));
  EXPECT_EQ(sends, 1);
  // Frame 2 comes next (1301); frame 1, sent twice now, after 2 x rtt (1602).
  EXPECT_EQ(queue.nextDue(), std::optional<std::uint64_t>(1301));
  queue.acknowledge(2, 2, 1250);
  EXPECT_EQ(queue.nextDue(), std::nullopt) << "nothing left to resend";
}

// The sender is woken when it asked (its window is full), and when many acknowledgements wait
// (a long download sends nothing that would wake it): otherwise they would pile up unbounded.
TEST(AckMailbox, WakesTheSenderWhenItAskedOrWhenManyWait) {
  AckMailbox mailbox;
  const std::intptr_t handle = mailbox.handle();
  const auto ready = [&] { return waitForAny(&handle, 1, std::chrono::steady_clock::now()) == 0; };
  std::vector<HeardAck> batch(AckMailbox::kWakeAt - 1, HeardAck{1, 1, 0});
  mailbox.post(batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_FALSE(ready()) << "a few wait quietly";
  batch.assign(1, HeardAck{2, 2, 0});
  mailbox.post(batch);
  EXPECT_TRUE(ready()) << "many wake the sender";
  std::vector<HeardAck> taken;
  mailbox.take(taken);
  EXPECT_EQ(taken.size(), AckMailbox::kWakeAt);
  mailbox.awake();
  EXPECT_FALSE(ready());

  EXPECT_TRUE(mailbox.wakeOnNextPost());
  batch.assign(1, HeardAck{3, 3, 0});
  mailbox.post(batch);
  EXPECT_TRUE(ready()) << "asked for: the next post wakes it";
  mailbox.awake();
  EXPECT_FALSE(mailbox.wakeOnNextPost()) << "something waits already: no need to sleep";
}

TEST(SendQueue, WindowTellsWhenThereIsRoom) {
  SendQueue queue = queueOf({1, 2, 3}, 1000, 3);
  EXPECT_TRUE(queue.full());
  EXPECT_FALSE(queue.acknowledge(9, 0, 1100)) << "nothing removed: still no room";
  EXPECT_TRUE(queue.acknowledge(1, 1, 1100));
  EXPECT_FALSE(queue.full());
}

}  // namespace
}  // namespace vortane
