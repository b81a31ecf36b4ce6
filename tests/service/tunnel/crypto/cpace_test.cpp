// CPace as the CFRG draft specifies it (CPACE-RISTR255-SHA512): the draft's own test vectors,
// byte for byte, and its invalid points refused; then what follows it here, key confirmation and
// one key per direction, agreeing between the two sides only when they share the PRS.

#include "service/tunnel/crypto/cpace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "service/tunnel/crypto/exchange_keys.h"

namespace vortane::cpace {
namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> point(const std::uint8_t* p) {
  return {p, p + kPointSize};
}

// The draft's "Test vector for CPace using group ristretto255 and hash SHA-512".
const auto kPrs = bytesOf("Password");
const auto kCi = hex("0b415f696e69746961746f720b425f726573706f6e646572");
const auto kSid = hex("7e4b4791d6a8ef019b936c79fb7f2c57");
const auto kAdA = bytesOf("ADa");
const auto kAdB = bytesOf("ADb");
const auto kYa = hex("da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08");
const auto kYb = hex("d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d");

TEST(Cpace, TheDraftsVectorsForRistretto255AndSha512) {
  EXPECT_EQ(lvCat({bytesOf("1234"), bytesOf("5"), {}, bytesOf("678")}),
            hex("043132333401350003363738"));
  std::vector<std::uint8_t> long128;
  prependLength(long128, std::vector<std::uint8_t>(128, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(long128.begin(), long128.begin() + 3), hex("800100"));

  std::uint8_t g[kPointSize];
  ASSERT_TRUE(generator(kPrs, kCi, kSid, g));
  EXPECT_EQ(point(g), hex("222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56"));

  const auto a = Party::withScalar(kPrs, kCi, kSid, kYa);
  const auto b = Party::withScalar(kPrs, kCi, kSid, kYb);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(point(a->share()),
            hex("d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157"));
  EXPECT_EQ(point(b->share()),
            hex("3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258"));
  std::uint8_t ka[kPointSize];
  std::uint8_t kb[kPointSize];
  ASSERT_TRUE(a->sharedPoint(Bytes(b->share(), kPointSize), ka));
  ASSERT_TRUE(b->sharedPoint(Bytes(a->share(), kPointSize), kb));
  const auto k = hex("80b69a8a76457ab6a4d7f887a4bf6b55a2f80ac19c333f917a05fc9887c8b40f");
  EXPECT_EQ(point(ka), k);
  EXPECT_EQ(point(kb), k);

  const auto transcript =
      transcriptIr(Bytes(a->share(), kPointSize), kAdA, Bytes(b->share(), kPointSize), kAdB);
  EXPECT_EQ(transcript, hex("20d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157"
                            "03414461203ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7"
                            "433f725803414462"));
  std::uint8_t isk[kIskSize];
  intermediateKey(kSid, ka, transcript, isk);
  EXPECT_EQ(std::vector<std::uint8_t>(isk, isk + kIskSize),
            hex("b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd2b38950a39dfd"
                "5d4a79164614c2984f7daa460b588c1e80c3fa2068af7900447"));
}

TEST(Cpace, AShareThatIsNoPointOrTheIdentityIsRefused) {
  const auto s = hex("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
  const auto party = Party::withScalar(kPrs, kCi, kSid, s);
  ASSERT_TRUE(party);
  std::uint8_t k[kPointSize];
  ASSERT_TRUE(party->sharedPoint(
      hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"), k));
  EXPECT_EQ(point(k), hex("7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e"));
  EXPECT_FALSE(party->sharedPoint(
      hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c"), k))
      << "not a valid encoding";
  EXPECT_FALSE(party->sharedPoint(std::vector<std::uint8_t>(kPointSize, 0), k)) << "the identity";
  EXPECT_FALSE(party->sharedPoint(std::vector<std::uint8_t>(31, 1), k)) << "too short";
}

// Fresh scalars each time; the keys agree only when both know the PRS, and each direction has
// its own.
TEST(Cpace, ConfirmationsAndKeysAgreeOnlyUnderTheSamePassword) {
  for (const bool samePassword : {true, false}) {
    SCOPED_TRACE(samePassword);
    const auto a = Party::begin(kPrs, kCi, kSid);
    const auto b = Party::begin(samePassword ? kPrs : bytesOf("Passwore"), kCi, kSid);
    ASSERT_TRUE(a && b);
    EXPECT_NE(point(a->share()), point(b->share()));
    const auto messageA = lvCat({Bytes(a->share(), kPointSize), {}});
    const auto messageB = lvCat({Bytes(b->share(), kPointSize), {}});
    const auto transcript = transcriptIr(Bytes(a->share(), kPointSize), {},
                                         Bytes(b->share(), kPointSize), {});
    std::uint8_t ka[kPointSize];
    std::uint8_t kb[kPointSize];
    ASSERT_TRUE(a->sharedPoint(Bytes(b->share(), kPointSize), ka));
    ASSERT_TRUE(b->sharedPoint(Bytes(a->share(), kPointSize), kb));
    std::uint8_t iskA[kIskSize];
    std::uint8_t iskB[kIskSize];
    intermediateKey(kSid, ka, transcript, iskA);
    intermediateKey(kSid, kb, transcript, iskB);
    const ExchangeKeys keysA = exchangeKeys(kSid, iskA, messageA, messageB);
    const ExchangeKeys keysB = exchangeKeys(kSid, iskB, messageA, messageB);
    ASSERT_TRUE(keysA.ok() && keysB.ok());
    EXPECT_EQ(sameConfirm(keysA.peerConfirm.data(), keysB.peerConfirm.data()), samePassword);
    EXPECT_EQ(sameConfirm(keysA.clientConfirm.data(), keysB.clientConfirm.data()), samePassword);
    EXPECT_EQ(std::memcmp(keysA.clientKey.data(), keysB.clientKey.data(), kTrafficKeySize) == 0,
              samePassword);
    EXPECT_NE(std::memcmp(keysA.clientKey.data(), keysA.peerKey.data(), kTrafficKeySize), 0);
  }
}

}  // namespace
}  // namespace vortane::cpace
