// What the client sends to and reads from a peer during set-up, byte by byte.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "common/json/json_reader.h"
#include "service/tunnel/session/candidate_list.h"
#include "service/tunnel/session/handshake_messages.h"

namespace vortane {
namespace {

TEST(AuthRequest, LayoutWithReservedBytesZero) {
  const auto bytes =
      encodeAuthRequest({1765800000, 0x1122334455667788ull, 7, 20480, 20480}, "vtn-any/1");
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "AUTH_TAG");
  EXPECT_EQ(bytes[8], 0x40);  // 1765800000 = 0x693F5C40, little-endian
  EXPECT_EQ(bytes[11], 0x69);
  EXPECT_EQ(bytes[16], 0x88);
  EXPECT_EQ(bytes[23], 0x11);
  for (std::size_t i = 24; i < 56; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[56], 7);
  EXPECT_EQ(bytes[58] | bytes[59] << 8, 20480);
  EXPECT_EQ(bytes[60] | bytes[61] << 8, 20480);
  EXPECT_EQ(bytes[62] | bytes[63] << 8, 34);
  EXPECT_EQ(std::string(bytes.begin() + 64, bytes.end()), R"({"slogan":"vtn-any/1","version":0})");
}

TEST(BootRequest, TagThenTheBlobUnchanged) {
  const std::uint8_t blob[] = {1, 2, 3};
  const auto bytes = encodeBootRequest(blob, sizeof(blob));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BOOT_TAG");
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.end()),
            (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(SessionConfig, RoundTripAndShortConfigurationRefused) {
  SessionConfig config{};
  config.peerTime = -5;
  config.sendSeqBase = 1000;
  config.clientV4 = {10, 9, 0, 2};
  config.peerV4 = {10, 9, 0, 1};
  config.clientV6[15] = 2;
  config.peerV6[15] = 1;
  config.sessionKey.fill(0x5A);
  config.peerFlags = 6;
  config.peerRecvWindow = 100;
  config.peerSendWindow = 200;
  const auto bytes = encodeSessionConfig(config);
  EXPECT_EQ(bytes[48], 10);
  EXPECT_EQ(bytes[55], 1);
  SessionConfig read{};
  ASSERT_TRUE(decodeSessionConfig(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.peerTime, -5);
  EXPECT_EQ(read.sendSeqBase, 1000u);
  EXPECT_EQ(read.peerV4, config.peerV4);
  EXPECT_EQ(read.clientV6, config.clientV6);
  EXPECT_EQ(read.sessionKey, config.sessionKey);
  EXPECT_EQ(read.peerFlags, 6);
  EXPECT_EQ(read.peerSendWindow, 200);
  EXPECT_FALSE(decodeSessionConfig(bytes.data(), 77, &read));
}

TEST(DataEndpointAnswers, WaitNoticesBlobsAndRefusals) {
  struct Case {
    std::size_t length;
    DataEndpointAnswer answer;
  } const cases[] = {
      {4, DataEndpointAnswer::waitNotice}, {0, DataEndpointAnswer::refused},
      {3, DataEndpointAnswer::refused},    {5, DataEndpointAnswer::refused},
      {230, DataEndpointAnswer::refused},  {231, DataEndpointAnswer::bootBlob},
      {300, DataEndpointAnswer::bootBlob}, {1259, DataEndpointAnswer::bootBlob},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyAnswer(c.length), c.answer) << c.length;
}

TEST(DataEndpointAnswers, ClocksMayDifferByFiveSeconds) {
  EXPECT_TRUE(clocksAgree(1005, 1000));
  EXPECT_TRUE(clocksAgree(995, 1000));
  EXPECT_FALSE(clocksAgree(1006, 1000));
  EXPECT_FALSE(clocksAgree(994, 1000));
  // Any time a peer may send, the far ends of the range included.
  constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  EXPECT_FALSE(clocksAgree(kEarliest, 1000));
  EXPECT_FALSE(clocksAgree(kLatest, 1000));
  EXPECT_FALSE(clocksAgree(kLatest, kEarliest));
  EXPECT_TRUE(clocksAgree(kEarliest + 3, kEarliest));
}

TEST(CandidateList, UsableElementsInOrder) {
  JsonTree list;
  ASSERT_TRUE(parseJson(list.root,
                        R"([{"host":"10.0.0.2","port":7000},
                            {"port":7001},
                            {"host":5,"port":7002},
                            {"host":"big","port":2147483648},
                            {"host":"wrapped","port":70000},
                            {"host":"negative","port":-1},
                            "text", 3,
                            {"host":"fe80::1","port":7003,"host":"ignored"}])",
                        nullptr));
  const auto entries = candidateEntries(list.root);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].host, "10.0.0.2");
  EXPECT_EQ(entries[0].port, 7000);
  EXPECT_EQ(entries[1].host, "wrapped");
  EXPECT_EQ(entries[1].port, 70000 % 65536);
  EXPECT_EQ(entries[2].port, 65535);
  EXPECT_EQ(entries[3].host, "fe80::1");
}

}  // namespace
}  // namespace vortane
