#include "service/tunnel/crypto/cpace.h"

#include <sodium.h>

#include <array>
#include <cstring>

namespace vortane::cpace {
namespace {

constexpr std::array<std::uint8_t, 17> kDsi = {'C', 'P', 'a', 'c', 'e', 'R', 'i', 's', 't',
                                               'r', 'e', 't', 't', 'o', '2', '5', '5'};
constexpr std::array<std::uint8_t, 21> kIskDsi = {'C', 'P', 'a', 'c', 'e', 'R', 'i', 's',
                                                  't', 'r', 'e', 't', 't', 'o', '2', '5',
                                                  '5', '_', 'I', 'S', 'K'};
// SHA-512's input block.
constexpr std::size_t kHashBlock = 128;

std::size_t lengthOfLength(std::size_t length) {
  std::size_t bytes = 1;
  for (; length >= 128; length >>= 7) ++bytes;
  return bytes;
}

// Hashes prepend_len(field) without gathering the field anywhere: the PRS stays where it is.
void hashField(crypto_hash_sha512_state& state, Bytes field) {
  std::uint8_t length[10];
  std::size_t used = 0;
  std::size_t n = field.size();
  do {
    length[used++] = static_cast<std::uint8_t>(n < 128 ? n : (n & 0x7f) | 0x80);
    n >>= 7;
  } while (n != 0);
  crypto_hash_sha512_update(&state, length, used);
  if (!field.empty()) crypto_hash_sha512_update(&state, field.data(), field.size());
}

}  // namespace

void prependLength(std::vector<std::uint8_t>& out, Bytes field) {
  std::size_t n = field.size();
  do {
    out.push_back(static_cast<std::uint8_t>(n < 128 ? n : (n & 0x7f) | 0x80));
    n >>= 7;
  } while (n != 0);
  out.insert(out.end(), field.begin(), field.end());
}

std::vector<std::uint8_t> lvCat(std::initializer_list<Bytes> fields) {
  std::vector<std::uint8_t> out;
  for (const Bytes field : fields) prependLength(out, field);
  return out;
}

std::vector<std::uint8_t> transcriptIr(Bytes ya, Bytes adA, Bytes yb, Bytes adB) {
  return lvCat({ya, adA, yb, adB});
}

bool generator(Bytes prs, Bytes ci, Bytes sid, std::uint8_t* point) {
  // generator_string = lv_cat(DSI, PRS, zero_bytes(len_zpad), CI, sid), the padding filling the
  // first hash block after DSI and PRS.
  const std::size_t used = lengthOfLength(prs.size()) + prs.size() + 1 + kDsi.size();
  const std::size_t padding = used < kHashBlock - 1 ? kHashBlock - 1 - used : 0;
  const std::vector<std::uint8_t> zeros(padding, 0);
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  hashField(state, kDsi);
  hashField(state, prs);
  hashField(state, zeros);
  hashField(state, ci);
  hashField(state, sid);
  std::uint8_t hash[kSha512Size];
  crypto_hash_sha512_final(&state, hash);
  sodium_memzero(&state, sizeof(state));
  const bool made = crypto_core_ristretto255_from_hash(point, hash) == 0;
  sodium_memzero(hash, sizeof(hash));
  return made;
}

std::optional<Party> Party::withScalar(Bytes prs, Bytes ci, Bytes sid, Bytes scalar) {
  if (sodium_init() < 0 || scalar.size() != kScalarSize) return std::nullopt;
  Party party;
  party.scalar_ = SecretBytes(kScalarSize);
  if (party.scalar_.capacity() < kScalarSize) return std::nullopt;
  std::memcpy(party.scalar_.data(), scalar.data(), kScalarSize);
  party.scalar_.resize(kScalarSize);
  std::uint8_t g[kPointSize];
  if (!generator(prs, ci, sid, g) ||
      crypto_scalarmult_ristretto255(party.share_, party.scalar_.data(), g) != 0) {
    return std::nullopt;
  }
  return party;
}

std::optional<Party> Party::begin(Bytes prs, Bytes ci, Bytes sid) {
  if (sodium_init() < 0) return std::nullopt;
  std::uint8_t scalar[kScalarSize];
  crypto_core_ristretto255_scalar_random(scalar);
  std::optional<Party> party = withScalar(prs, ci, sid, scalar);
  sodium_memzero(scalar, sizeof(scalar));
  return party;
}

bool Party::sharedPoint(Bytes theirShare, std::uint8_t* point) const {
  // libsodium refuses an encoding that does not decode and a product that is the identity:
  // exactly the draft's reasons to abort.
  return theirShare.size() == kPointSize &&
         crypto_scalarmult_ristretto255(point, scalar_.data(), theirShare.data()) == 0;
}

void intermediateKey(Bytes sid, const std::uint8_t* sharedPoint, Bytes transcript,
                     std::uint8_t* isk) {
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  hashField(state, kIskDsi);
  hashField(state, sid);
  hashField(state, Bytes(sharedPoint, kPointSize));
  crypto_hash_sha512_update(&state, transcript.data(), transcript.size());
  crypto_hash_sha512_final(&state, isk);
  sodium_memzero(&state, sizeof(state));
}

}  // namespace vortane::cpace
