// The protected exchange's own test vectors (docs/exchange.md): from a fixed PIN, sid and scalars,
// both sides compute the same messages, confirmations, keys and first records.

#include "service/tunnel/exchange/protected_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/exchange/protected_records.h"

namespace vortane::protected_exchange {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hex(const std::uint8_t* bytes, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string hex(const Bytes& bytes) {
  return hex(bytes.data(), bytes.size());
}

TEST(ProtectedExchange, TheDocumentedVectors) {
  const auto keys = PinKeys::fromText("12345678");
  ASSERT_TRUE(keys.ok());
  const cpace::Bytes prs(keys.value().digest(), keys.value().digestSize());
  std::uint8_t sid[kSidSize];
  std::uint8_t ya[cpace::kScalarSize] = {};
  std::uint8_t yb[cpace::kScalarSize] = {};
  for (std::size_t i = 0; i < kSidSize; ++i) sid[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i + 1 < cpace::kScalarSize; ++i) {
    ya[i] = static_cast<std::uint8_t>(i + 1);
    yb[i] = static_cast<std::uint8_t>(0x40 + i);
  }
  const auto client = cpace::Party::withScalar(prs, channelId(), cpace::Bytes(sid), ya);
  const auto peer = cpace::Party::withScalar(prs, channelId(), cpace::Bytes(sid), yb);
  ASSERT_TRUE(client && peer);
  EXPECT_EQ(hex(prs.data(), prs.size()),
            "ef797c8118f02dfb649607dd5d3f8c7623048c9c063d532cc95c5ed7a898a64f");
  EXPECT_EQ(hex(hello(sid, client->share())),
            "56545831000102030405060708090a0b0c0d0e0f20aa4bb637d6a291536801785777cc3b"
            "77c5aabb12e8e46873d85de7182d4b286900");
  const auto clientKeys = agree(*client, Side::client, sid, client->share(), peer->share());
  const auto peerKeys = agree(*peer, Side::peer, sid, client->share(), peer->share());
  ASSERT_TRUE(clientKeys && peerKeys && clientKeys->ok() && peerKeys->ok());
  EXPECT_EQ(hex(answer(peer->share(), peerKeys->peerConfirm.data())),
            "20745b4ab5edac863d1a4717f39e69373219c2102becac03675def6837e85ecc260005e4"
            "d35a7887665efbce03ca9dad8c07a8d9d0f142e18d6597d30c913c4b75e3a3481709dbc8"
            "e074c76725f933efb80fa6ef09890b2372534db5138e8e1fb69b");
  EXPECT_EQ(hex(clientKeys->clientConfirm.data(), kConfirmSize),
            "4c0417fcf716e3fd9af253db1ac0a3c4293adbb95a95fdf476ed1f214a15efdcda0f8727"
            "4caf76b915c5c1e016977f64e9f0b220e896fb1608d76ba23ed26a8f");
  EXPECT_EQ(clientKeys->clientConfirm, peerKeys->clientConfirm);
  EXPECT_EQ(clientKeys->peerConfirm, peerKeys->peerConfirm);
  EXPECT_EQ(hex(clientKeys->clientKey.data(), 16), "68f0cb1ce34e279ecc8a9ea871d5cc89");
  EXPECT_EQ(hex(peerKeys->peerKey.data(), 16), "0a58a5740bba0120089334d096129687");
  const std::string site = ".use1";
  const std::string list = "[]";
  RecordSealer clientRecords(clientKeys->clientKey.data());
  RecordSealer peerRecords(peerKeys->peerKey.data());
  EXPECT_EQ(
      hex(clientRecords.seal(reinterpret_cast<const std::uint8_t*>(site.data()), site.size())),
      "0015c2c9e1535c1cdaddf53a59689ec3dcbc09dc26d373");
  EXPECT_EQ(hex(peerRecords.seal(reinterpret_cast<const std::uint8_t*>(list.data()), list.size())),
            "0012b18bea40736a2ecf4a8a5164a958afedeee8");
}

}  // namespace
}  // namespace vortane::protected_exchange
