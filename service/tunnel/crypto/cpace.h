#pragma once

// CPace, the CFRG's balanced password-authenticated key exchange, in its initiator-responder
// form with the group ristretto255 and the hash SHA-512 (CPACE-RISTR255-SHA512), as the draft
// specifies it: from a password-related string (PRS) both parties derive the same generator,
// exchange their shares, and end with an intermediate session key (ISK) that only a party who
// knew the PRS can share. A recording of the exchange gives nothing to test passwords against;
// an active attacker gets one guess per exchange. Secrets (the scalar, the shared point, the ISK)
// live in locked memory and are wiped when their owner goes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/secret/secret_bytes.h"

namespace vortane::cpace {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kPointSize = 32;
inline constexpr std::size_t kScalarSize = 32;
inline constexpr std::size_t kIskSize = 64;
inline constexpr std::size_t kSha512Size = 64;

// prepend_len: the length in LEB128, then the bytes.
void prependLength(std::vector<std::uint8_t>& out, Bytes field);
// lv_cat of the fields, in order.
std::vector<std::uint8_t> lvCat(std::initializer_list<Bytes> fields);
// transcript_ir(Ya, ADa, Yb, ADb) = lv_cat(Ya, ADa) || lv_cat(Yb, ADb).
std::vector<std::uint8_t> transcriptIr(Bytes ya, Bytes adA, Bytes yb, Bytes adB);

// One party of an exchange: its secret scalar and its public share.
class Party {
 public:
  // A fresh secret scalar, and the share y·g with the generator of (prs, ci, sid); none when
  // libsodium cannot start or the generator is degenerate.
  static std::optional<Party> begin(Bytes prs, Bytes ci, Bytes sid);
  // The same with a given scalar (32 bytes, little-endian): the draft's test vectors.
  static std::optional<Party> withScalar(Bytes prs, Bytes ci, Bytes sid, Bytes scalar);

  const std::uint8_t* share() const { return share_; }
  // K = y·X: none when X is no valid encoding or K is the identity (the exchange must abort).
  bool sharedPoint(Bytes theirShare, std::uint8_t* point) const;

 private:
  Party() = default;
  SecretBytes scalar_;
  std::uint8_t share_[kPointSize] = {};
};

// The generator's encoding for (prs, ci, sid): SHA-512 of generator_string, mapped to the group.
bool generator(Bytes prs, Bytes ci, Bytes sid, std::uint8_t* point);

// ISK = SHA-512(lv_cat("CPaceRistretto255_ISK", sid, K) || transcript), into `isk` (64 bytes).
void intermediateKey(Bytes sid, const std::uint8_t* sharedPoint, Bytes transcript,
                     std::uint8_t* isk);

}  // namespace vortane::cpace
