#include "service/tunnel/crypto/exchange_keys.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

namespace vortane::cpace {
namespace {

void hmac(const std::uint8_t* key, std::size_t keySize, Bytes first, Bytes second,
          std::uint8_t* out) {
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, key, keySize);
  crypto_auth_hmacsha512_update(&state, first.data(), first.size());
  if (!second.empty()) crypto_auth_hmacsha512_update(&state, second.data(), second.size());
  crypto_auth_hmacsha512_final(&state, out);
  sodium_memzero(&state, sizeof(state));
}

Bytes text(std::string_view words) {
  return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size()};
}

// HKDF-Expand for one block (16 of its 64 bytes), straight into locked memory.
SecretBytes expand(const std::uint8_t* prk, std::string_view info) {
  const std::uint8_t counter = 1;
  std::uint8_t block[kSha512Size];
  hmac(prk, kSha512Size, text(info), Bytes(&counter, 1), block);
  SecretBytes key(kTrafficKeySize);
  if (key.capacity() >= kTrafficKeySize) {
    std::memcpy(key.data(), block, kTrafficKeySize);
    key.resize(kTrafficKeySize);
  }
  sodium_memzero(block, sizeof(block));
  return key;
}

}  // namespace

ExchangeKeys exchangeKeys(Bytes sid, const std::uint8_t* isk, Bytes messageA, Bytes messageB) {
  ExchangeKeys keys;
  std::uint8_t macKey[kSha512Size];
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  const Bytes label = text("CPaceMac");
  crypto_hash_sha512_update(&state, label.data(), label.size());
  crypto_hash_sha512_update(&state, sid.data(), sid.size());
  crypto_hash_sha512_update(&state, isk, kIskSize);
  crypto_hash_sha512_final(&state, macKey);
  sodium_memzero(&state, sizeof(state));
  hmac(macKey, sizeof(macKey), messageA, {}, keys.clientConfirm.data());
  hmac(macKey, sizeof(macKey), messageB, {}, keys.peerConfirm.data());
  sodium_memzero(macKey, sizeof(macKey));

  std::uint8_t prk[kSha512Size];
  hmac(sid.data(), sid.size(), Bytes(isk, kIskSize), {}, prk);
  keys.clientKey = expand(prk, "vortane control client");
  keys.peerKey = expand(prk, "vortane control peer");
  sodium_memzero(prk, sizeof(prk));
  return keys;
}

bool sameConfirm(const std::uint8_t* a, const std::uint8_t* b) {
  return sodium_memcmp(a, b, kConfirmSize) == 0;
}

}  // namespace vortane::cpace
