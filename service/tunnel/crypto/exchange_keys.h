#pragma once

// What follows CPace in the protected exchange: each side's key confirmation and one key per
// direction for the control records, both from the ISK and what was exchanged.
//
//   mac_key = SHA-512("CPaceMac" || sid || ISK)                 (the draft's key confirmation)
//   Ta      = HMAC-SHA-512(mac_key, lv_cat(Ya, ADa))            (the client's, 64 bytes)
//   Tb      = HMAC-SHA-512(mac_key, lv_cat(Yb, ADb))            (the peer's, 64 bytes)
//   PRK     = HKDF-Extract(salt = sid, ISK)                     (HMAC-SHA-512, RFC 5869)
//   client  = HKDF-Expand(PRK, "vortane control client", 16)    (AES-128-GCM, client to peer)
//   peer    = HKDF-Expand(PRK, "vortane control peer", 16)      (AES-128-GCM, peer to client)

#include <array>
#include <cstdint>

#include "common/secret/secret_bytes.h"
#include "service/tunnel/crypto/cpace.h"

namespace vortane::cpace {

inline constexpr std::size_t kConfirmSize = 64;
inline constexpr std::size_t kTrafficKeySize = 16;

struct ExchangeKeys {
  std::array<std::uint8_t, kConfirmSize> clientConfirm{};
  std::array<std::uint8_t, kConfirmSize> peerConfirm{};
  SecretBytes clientKey;  // seals what the client sends
  SecretBytes peerKey;    // seals what the peer sends
  bool ok() const {
    return clientKey.size() == kTrafficKeySize && peerKey.size() == kTrafficKeySize;
  }
};

// `messageA` = lv_cat(Ya, ADa), `messageB` = lv_cat(Yb, ADb).
ExchangeKeys exchangeKeys(Bytes sid, const std::uint8_t* isk, Bytes messageA, Bytes messageB);

// Compares two confirmations in constant time.
bool sameConfirm(const std::uint8_t* a, const std::uint8_t* b);

}  // namespace vortane::cpace
