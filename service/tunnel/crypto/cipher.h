#pragma once

// The tunnel's cryptography: SHA-256, AES-128-GCM with a 12-byte nonce and a 16-byte tag and
// no associated data, random bytes, and Base64. A sealed record is the ciphertext (as long as
// the plaintext) followed by the tag; the nonce is never part of it.

#include <cstdint>
#include <memory>

namespace vortane {

inline constexpr std::uint32_t kGcmKeySize = 16;
inline constexpr std::uint32_t kGcmNonceSize = 12;
inline constexpr std::uint32_t kGcmTagSize = 16;
inline constexpr std::uint32_t kSha256Size = 32;

// SHA-256 of `length` bytes, written straight into `digest` (32 bytes); false on any failure.
[[nodiscard]] bool hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest);

// An AES-128-GCM key made ready once for many records in one direction, for one thread at a
// time. The cryptographic library keeps the key's schedule in memory of its own, which we
// cannot lock: it is wiped and freed when this object goes, so an owner keeps one no longer
// than it needs it (a packet pump's thread for its session, one control record).
class GcmKey {
 public:
  enum class Use { seal, open };

  GcmKey(const std::uint8_t* key, Use use);
  ~GcmKey();
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;

  // Whether the library took the key; a key that is not ready seals and opens nothing.
  bool ready() const;
  // Seals `length` bytes of `input`: `output` receives the ciphertext and then the tag, so it
  // must hold length + 16 bytes. Input and output may be the same buffer. False when the cipher
  // failed: the output then holds no valid record.
  [[nodiscard]] bool seal(const std::uint8_t* nonce, const std::uint8_t* input,
                          std::uint8_t* output, std::uint32_t length);
  // Opens a record of `length` bytes of ciphertext followed by its tag into `output`; false
  // when the tag did not verify or the cipher failed (the two are not told apart). Input and
  // output may be the same buffer.
  [[nodiscard]] bool open(const std::uint8_t* nonce, const std::uint8_t* input,
                          std::uint8_t* output, std::uint32_t length);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One record under a key made for it alone (the control channel's few records).
[[nodiscard]] bool gcmSeal(const std::uint8_t* key, const std::uint8_t* nonce,
                           const std::uint8_t* input, std::uint8_t* output, std::uint32_t length);
[[nodiscard]] bool gcmOpen(const std::uint8_t* key, const std::uint8_t* nonce,
                           const std::uint8_t* input, std::uint8_t* output, std::uint32_t length);

// Fills the buffer from the system's cryptographic random source: true when every byte is
// fresh. On failure the buffer may be partly written and must not be used.
[[nodiscard]] bool fillRandom(std::uint8_t* buffer, std::uint32_t length);

// Standard Base64 with padding and no line breaks. `capacity` counts characters including the
// terminating zero. The number of characters written (without the zero), 0 when the text does
// not fit or the encoder fails.
int toBase64(const std::uint8_t* input, std::uint32_t length, char* output, std::uint32_t capacity);

}  // namespace vortane
