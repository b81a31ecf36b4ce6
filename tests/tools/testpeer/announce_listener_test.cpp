// The reference peer reads back exactly what the client's announce name carries, and takes
// nothing else for an announcement.

#include "tools/testpeer/announce_listener.h"

#include <gtest/gtest.h>

#include <vector>

#include "service/tunnel/rendezvous/announce_name.h"

namespace vortane::testpeer {
namespace {

TEST(AnnounceName, TheRecordComesBackFromTheName) {
  std::vector<AnnounceRecord> records;
  for (int i = 0; i < 64; ++i) {
    AnnounceRecord record{};
    // Bytes that make every Base64 character appear somewhere, "+" and "/" included.
    for (int b = 0; b < 16; ++b) record.address[b] = static_cast<std::uint8_t>(i * 37 + b * 61);
    record.nonce = static_cast<std::uint32_t>(i * 511) & 0x7FFF;
    record.port = static_cast<std::uint16_t>(1024 + i * 997);
    records.push_back(record);
  }
  AnnounceRecord ones{};
  ones.address.fill(0xFF);  // "////...": every mark a "d"
  ones.nonce = 0x7FFF;
  ones.port = 0xFFFF;
  records.push_back(ones);
  for (const AnnounceRecord& record : records) {
    const std::string name = announceName(record, ".use1", ".gw.test");
    SCOPED_TRACE(name);
    const auto decoded = decodeAnnounceName(name);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, encodeAnnounceRecord(record));
  }
}

TEST(AnnounceName, OtherNamesAreNoAnnouncement) {
  const AnnounceRecord record{};
  const std::string good = announceName(record, ".use1", ".gw.test");
  std::string badMark = good;
  badMark[33] = 'x';
  for (const std::string& name :
       {std::string("gate.as02.gw.test"), std::string(""), good.substr(0, 40), badMark,
        std::string(31, 'A') + "." + std::string(40, 'l')}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decodeAnnounceName(name).has_value());
  }
}

TEST(DnsQuery, TheQuestionNameIsRead) {
  // id 0x1234, RD, one question: "ab.c" type A class IN.
  const std::uint8_t query[] = {0x12, 0x34, 0x01, 0x00, 0, 1,   0, 0, 0, 0, 0,
                                0,    2,    'a',  'b',  1, 'c', 0, 0, 1, 0, 1};
  const auto question = parseDnsQuery(query, sizeof(query));
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->name, "ab.c");
  EXPECT_EQ(question->end, static_cast<int>(sizeof(query)));
  // Cut anywhere inside, marked as a response, or with two questions: not a query we read.
  for (int length = 0; length < static_cast<int>(sizeof(query)); ++length) {
    EXPECT_FALSE(parseDnsQuery(query, length).has_value()) << length;
  }
  std::uint8_t response[sizeof(query)];
  std::copy(std::begin(query), std::end(query), response);
  response[2] |= 0x80;
  EXPECT_FALSE(parseDnsQuery(response, sizeof(response)).has_value());
  response[2] = query[2];
  response[5] = 2;
  EXPECT_FALSE(parseDnsQuery(response, sizeof(response)).has_value());
}

}  // namespace
}  // namespace vortane::testpeer
