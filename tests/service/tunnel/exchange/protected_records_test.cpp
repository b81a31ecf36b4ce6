// The protected exchange's records: each direction numbers its own, the nonce is that number, and
// nothing outside the sealer chooses it, so no nonce serves two records. A record opens only as
// the next one of its own direction.

#include "service/tunnel/exchange/protected_records.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::array<std::uint8_t, kGcmKeySize> kClientKey = {1, 2,  3,  4,  5,  6,  7,  8,
                                                          9, 10, 11, 12, 13, 14, 15, 16};
const std::array<std::uint8_t, kGcmKeySize> kPeerKey = {16, 15, 14, 13, 12, 11, 10, 9,
                                                        8,  7,  6,  5,  4,  3,  2,  1};

Bytes sealedPart(const Bytes& record) {
  return Bytes(record.begin() + kRecordLengthSize, record.end());
}

TEST(RecordCounter, CountsFromZeroInTheLastEightBytesBigEndian) {
  RecordCounter counter;
  std::set<std::array<std::uint8_t, kGcmNonceSize>> seen;
  for (std::uint64_t n = 0; n < 300; ++n) {
    const auto nonce = counter.next();
    ASSERT_TRUE(nonce);
    EXPECT_EQ((*nonce)[0] | (*nonce)[1] | (*nonce)[2] | (*nonce)[3], 0);
    EXPECT_EQ((*nonce)[10], static_cast<std::uint8_t>(n >> 8));
    EXPECT_EQ((*nonce)[11], static_cast<std::uint8_t>(n));
    EXPECT_TRUE(seen.insert(*nonce).second) << "nonce " << n << " came twice";
  }
  EXPECT_EQ(counter.used(), 300u);
}

TEST(RecordSealer, EachRecordIsSealedUnderTheNextCounterOfItsDirection) {
  RecordSealer sealer(kClientKey.data());
  const std::string text = "the same request, twice";
  const auto* plain = reinterpret_cast<const std::uint8_t*>(text.data());
  const Bytes first = sealer.seal(plain, text.size());
  const Bytes second = sealer.seal(plain, text.size());
  ASSERT_EQ(first.size(), kRecordLengthSize + text.size() + kGcmTagSize);
  EXPECT_EQ(recordLength(first.data()), text.size() + kGcmTagSize);
  EXPECT_NE(first, second) << "the same plaintext twice must not give the same keystream";
  EXPECT_EQ(sealer.sealed(), 2u);
  // Record n opens under nonce n and under no other.
  RecordCounter nonces;
  const auto nonce0 = nonces.next();
  const auto nonce1 = nonces.next();
  Bytes out(text.size());
  const auto opens = [&](const Bytes& record, const std::array<std::uint8_t, 12>& nonce) {
    const Bytes sealed = sealedPart(record);
    return gcmOpen(kClientKey.data(), nonce.data(), sealed.data(), out.data(),
                   static_cast<std::uint32_t>(text.size()));
  };
  EXPECT_FALSE(opens(first, *nonce1));
  EXPECT_FALSE(opens(second, *nonce0));
  EXPECT_TRUE(opens(first, *nonce0));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  EXPECT_TRUE(opens(second, *nonce1));
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(RecordOpener, OpensOnlyTheNextRecordOfItsOwnDirection) {
  const std::string texts[] = {"site", "ticket request", "boot request"};
  const struct {
    const char* what;
    const std::array<std::uint8_t, kGcmKeySize>* sealedUnder;
    int order[3];
    bool opens[3];
  } cases[] = {
      {"in order", &kClientKey, {0, 1, 2}, {true, true, true}},
      {"a record replayed", &kClientKey, {0, 0, 1}, {true, false, false}},
      // Each position has its own nonce: the third is still the third.
      {"two swapped", &kClientKey, {1, 0, 2}, {false, false, true}},
      {"the other direction's key", &kPeerKey, {0, 1, 2}, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordSealer sealer(c.sealedUnder->data());
    std::vector<Bytes> records;
    for (const std::string& text : texts) {
      records.push_back(
          sealer.seal(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    RecordOpener opener(kClientKey.data());
    for (int i = 0; i < 3; ++i) {
      const Bytes sealed = sealedPart(records[static_cast<std::size_t>(c.order[i])]);
      Bytes plain(sealed.size());
      const int length = opener.open(sealed.data(), sealed.size(), plain.data());
      EXPECT_EQ(length >= 0, c.opens[i]) << "record " << i;
      if (length >= 0) {
        EXPECT_EQ(std::string(plain.begin(), plain.begin() + length),
                  texts[static_cast<std::size_t>(c.order[i])]);
      }
    }
  }
}

TEST(RecordSealer, APlaintextLongerThanARecordTakesIsRefused) {
  RecordSealer sealer(kClientKey.data());
  const Bytes big(kMaxRecordPlaintext + 1, 0x41);
  EXPECT_TRUE(sealer.seal(big.data(), big.size()).empty());
  EXPECT_EQ(sealer.sealed(), 0u) << "no nonce spent on a record that was not made";
  EXPECT_FALSE(sealer.seal(big.data(), kMaxRecordPlaintext).empty());
}

}  // namespace
}  // namespace vortane
