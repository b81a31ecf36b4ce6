#pragma once

// The tunnel's cryptography: SHA-256, AES-128-GCM with a 12-byte nonce and a 16-byte tag and
// no associated data, random bytes, and Base64. A sealed record is the ciphertext (as long as
// the plaintext) followed by the tag; the nonce is never part of it.
//
// Every operation may be called from several threads at once. Cipher contexts are kept per
// thread and key, so sealing and opening one packet after another does not set up the cipher
// each time.

#include <cstdint>

namespace vortane {

inline constexpr std::uint32_t kGcmKeySize = 16;
inline constexpr std::uint32_t kGcmNonceSize = 12;
inline constexpr std::uint32_t kGcmTagSize = 16;
inline constexpr std::uint32_t kSha256Size = 32;

// SHA-256 of `length` bytes into `digest` (32 bytes). 1 when written, 0 on any failure, in
// which case `digest` is left as it was.
int hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest);

// Seals `length` bytes of `input` under the first 16 bytes of `key`: `output` receives the
// ciphertext and then the tag, so it must hold length + 16 bytes. Input and output may be the
// same buffer. When the cipher fails the output holds no valid record.
void gcmSeal(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
             std::uint8_t* output, std::uint32_t length);

// Opens a record of `length` bytes of ciphertext followed by its tag. 1 when the tag verified
// and the plaintext was written to `output`; 0 when it did not or the cipher failed (the two
// are not told apart). Input and output may be the same buffer.
int gcmOpen(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
            std::uint8_t* output, std::uint32_t length);

// Fills the buffer from the system's cryptographic random source; on failure the buffer keeps
// its previous content.
void fillRandom(std::uint8_t* buffer, std::uint32_t length);

// Standard Base64 with padding and no line breaks. `capacity` counts characters including the
// terminating zero. The number of characters written (without the zero), 0 when the text does
// not fit or the encoder fails.
int toBase64(const std::uint8_t* input, std::uint32_t length, char* output, std::uint32_t capacity);

}  // namespace vortane
