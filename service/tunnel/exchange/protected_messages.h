#pragma once

// The protected exchange's opening, spoken the same way by the client and the peer
// (docs/exchange.md): CPace (CPACE-RISTR255-SHA512) over the PIN's SHA-256 digest, then each
// side's key confirmation, before any record.
//
//   client -> peer   hello:    "VTX1" | sid (16 random bytes) | lv_cat(Ya, ADa = "")   54 bytes
//   peer -> client   answer:   lv_cat(Yb, ADb = "") | Tb                                98 bytes
//   client -> peer   confirm:  Ta                                                        64 bytes
//
// The channel identifier CI is "vortane control/1". Nothing that is derived from the PIN alone
// is ever sent: only shares that a recording cannot test PINs against, and confirmations that
// need the shared point as well.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "service/tunnel/crypto/cpace.h"
#include "service/tunnel/crypto/exchange_keys.h"

namespace vortane::protected_exchange {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'T', 'X', '1'};
inline constexpr std::string_view kChannelId = "vortane control/1";
inline constexpr std::size_t kSidSize = 16;
inline constexpr std::size_t kShareMessageSize = 2 + cpace::kPointSize;  // lv_cat(Y, "")
inline constexpr std::size_t kHelloSize = kMagic.size() + kSidSize + kShareMessageSize;
inline constexpr std::size_t kAnswerSize = kShareMessageSize + cpace::kConfirmSize;
inline constexpr std::size_t kConfirmSize = cpace::kConfirmSize;

cpace::Bytes channelId();

// lv_cat(Y, ""): the share as the transcript and the confirmations take it.
std::vector<std::uint8_t> shareMessage(const std::uint8_t* share);
// The share in lv_cat(Y, ""), or none when the bytes are not exactly that.
std::optional<std::array<std::uint8_t, cpace::kPointSize>> readShare(const std::uint8_t* message);

std::vector<std::uint8_t> hello(const std::uint8_t* sid, const std::uint8_t* share);
// The peer's confirmation follows its share in the answer.
std::vector<std::uint8_t> answer(const std::uint8_t* share, const std::uint8_t* confirm);

enum class Side { client, peer };

// Both sides' keys once `own` (on `side`) knows the other share: none when that share is no
// valid point (the exchange aborts). `clientShare` and `peerShare` are the shares as sent.
std::optional<cpace::ExchangeKeys> agree(const cpace::Party& own, Side side,
                                         const std::uint8_t* sid, const std::uint8_t* clientShare,
                                         const std::uint8_t* peerShare);

}  // namespace vortane::protected_exchange
