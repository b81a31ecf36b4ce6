#pragma once

// The records of the protected exchange, after both sides confirmed the key: a 2-byte big-endian
// length, then that many bytes, the plaintext sealed with AES-128-GCM under the direction's own
// key. The nonce is the direction's record counter (4 zero bytes, then the counter as 8 bytes
// big-endian), starting at 0: each record of a direction has its own, and none is ever used
// twice, since the counter only counts up and a key serves one direction of one connection.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

inline constexpr std::size_t kRecordLengthSize = 2;
inline constexpr std::size_t kMaxRecordPlaintext = 2000;

// The nonces of one direction, one per record.
class RecordCounter {
 public:
  // The next record's nonce; none once the counter would wrap (never, in practice).
  std::optional<std::array<std::uint8_t, kGcmNonceSize>> next();
  std::uint64_t used() const { return next_; }

 private:
  std::uint64_t next_ = 0;
};

class RecordSealer {
 public:
  explicit RecordSealer(const std::uint8_t* key) : key_(key, GcmKey::Use::seal) {}
  // The whole record for `plaintext` (length, sealed bytes); empty when it cannot be made.
  std::vector<std::uint8_t> seal(const std::uint8_t* plaintext, std::size_t length);
  std::uint64_t sealed() const { return counter_.used(); }

 private:
  GcmKey key_;
  RecordCounter counter_;
};

class RecordOpener {
 public:
  explicit RecordOpener(const std::uint8_t* key) : key_(key, GcmKey::Use::open) {}
  // Opens the sealed bytes of the next record (without its length) into `plaintext`: the
  // plaintext's length, or -1 when it does not open as the next record of this direction.
  int open(const std::uint8_t* sealed, std::size_t length, std::uint8_t* plaintext);

 private:
  GcmKey key_;
  RecordCounter counter_;
};

// The length a record's first two bytes give.
inline std::size_t recordLength(const std::uint8_t* header) {
  return std::size_t{header[0]} << 8 | header[1];
}

}  // namespace vortane
