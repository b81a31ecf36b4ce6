// The name under which the client announces its address, byte by byte.

#include <gtest/gtest.h>

#include <string>

#include "service/tunnel/rendezvous/announce_name.h"

namespace vortane {
namespace {

TEST(AnnounceName, LabelsAndCaseMarks) {
  const AnnounceLabels labels = announceLabels("Ab+/9z==");
  EXPECT_EQ(labels.label, "Ab109z22");
  EXPECT_EQ(labels.marks, "uladllee");
}

TEST(AnnounceName, RecordAndWholeName) {
  AnnounceRecord record{};
  record.address = {0x20, 0x01, 0x0d, 0xb8};
  record.nonce = 0x1234;
  record.port = 0xABCD;
  const auto bytes = encodeAnnounceRecord(record);
  EXPECT_EQ(bytes[16], 0x34);
  EXPECT_EQ(bytes[17], 0x12);
  EXPECT_EQ(bytes[20], 0xAB);
  EXPECT_EQ(bytes[21], 0xCD);
  const std::string name = announceName(record, ".use1", ".gw.test");
  ASSERT_EQ(name.size(), 32u + 1 + 32 + 5 + 8);
  EXPECT_EQ(name.substr(30, 3), "22.");  // 22 bytes end in "==" in Base64
  EXPECT_EQ(name.substr(63, 2), "ee");
  EXPECT_EQ(name.substr(65), ".use1.gw.test");
  // Marks and label give back the exact Base64 text: the first four characters of "IAENuA..".
  EXPECT_EQ(name.substr(0, 4), "IAEN");
  EXPECT_EQ(name.substr(33, 4), "uuuu");
}

}  // namespace
}  // namespace vortane
