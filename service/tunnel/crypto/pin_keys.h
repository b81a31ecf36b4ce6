#pragma once

// What the PIN gives the run: its SHA-256 digest, made once and kept in locked memory for as
// long as the run may have to make its tunnel again, and read in place by everything that needs
// a part of it (both ends of every exchange rely on which bytes serve as which key). The
// PIN's region (which gateways serve it) is kept as a number. The PIN itself is wiped as soon
// as its digest is made.

#include <cstdint>

#include "common/result/result.h"
#include "common/secret/secret_bytes.h"

namespace vortane {

inline constexpr std::uint32_t kPinTokenSize = 16;

class PinKeys {
 public:
  // No keys: what a run holds when the digest could not be made.
  PinKeys() = default;
  // Hashes `pin` and wipes it; fails (code none) when the digest cannot be made.
  static Result<PinKeys> derive(SecretBytes& pin);
  // The digest of bytes made by hand (tests, the reference peer); `region` as the PIN's.
  static Result<PinKeys> fromText(const char* pin);

  // AES key of every control-channel message: bytes 0-15.
  const std::uint8_t* controlKey() const { return digest_.data(); }
  // The fixed nonce of every control-channel message: bytes 16-27.
  const std::uint8_t* controlNonce() const { return digest_.data() + 16; }
  // Sent in the clear to an internet gateway right after connecting: bytes 16-31.
  const std::uint8_t* pinToken() const { return digest_.data() + 16; }
  // The whole digest: the password-related string of the protected exchange, which never
  // leaves this computer.
  const std::uint8_t* digest() const { return digest_.data(); }
  std::size_t digestSize() const { return digest_.size(); }
  // The PIN read as atoi reads it, widened with its sign, as an unsigned remainder of 5.
  int region() const { return region_; }

  // The digest is overwritten: nothing made from the PIN is left.
  void wipe() { digest_.wipe(); }
  bool wiped() const { return digest_.empty(); }

 private:
  PinKeys(SecretBytes digest, int region) : digest_(std::move(digest)), region_(region) {}

  SecretBytes digest_;
  int region_ = 0;
};

}  // namespace vortane
