#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <vector>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {
namespace {

// One AES-128-GCM context of this thread for one direction, keyed once per key.
class ThreadCipher {
 public:
  explicit ThreadCipher(bool encrypting) : encrypting_(encrypting) {}
  ~ThreadCipher() { EVP_CIPHER_CTX_free(context_); }
  ThreadCipher(const ThreadCipher&) = delete;
  ThreadCipher& operator=(const ThreadCipher&) = delete;

  // The context ready for one record under `key` and `nonce`, or null.
  EVP_CIPHER_CTX* begin(const std::uint8_t* key, const std::uint8_t* nonce) {
    if ((!keyed_ || std::memcmp(key_.data(), key, kGcmKeySize) != 0) && !setKey(key)) {
      return nullptr;
    }
    if (init(nullptr, nullptr, nonce) != 1) return nullptr;
    return context_;
  }

 private:
  int init(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* nonce) {
    return encrypting_ ? EVP_EncryptInit_ex(context_, cipher, nullptr, key, nonce)
                       : EVP_DecryptInit_ex(context_, cipher, nullptr, key, nonce);
  }

  bool setKey(const std::uint8_t* key) {
    keyed_ = false;
    if (context_ == nullptr && (context_ = EVP_CIPHER_CTX_new()) == nullptr) return false;
    if (init(EVP_aes_128_gcm(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context_, EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
        init(nullptr, key, nullptr) != 1) {
      return false;
    }
    std::memcpy(key_.data(), key, kGcmKeySize);
    keyed_ = true;
    return true;
  }

  const bool encrypting_;
  EVP_CIPHER_CTX* context_ = nullptr;
  std::array<std::uint8_t, kGcmKeySize> key_{};
  bool keyed_ = false;
};

ThreadCipher& sealer() {
  thread_local ThreadCipher cipher(true);
  return cipher;
}

ThreadCipher& opener() {
  thread_local ThreadCipher cipher(false);
  return cipher;
}

}  // namespace

int hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, out, &size, EVP_sha256(), nullptr) != 1 || size != kSha256Size) {
    return 0;
  }
  std::memcpy(digest, out, kSha256Size);
  return 1;
}

void gcmSeal(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
             std::uint8_t* output, std::uint32_t length) {
  EVP_CIPHER_CTX* context = sealer().begin(key, nonce);
  int written = 0;
  int final = 0;
  if (context == nullptr ||
      (length != 0 &&
       EVP_EncryptUpdate(context, output, &written, input, static_cast<int>(length)) != 1) ||
      EVP_EncryptFinal_ex(context, output + written, &final) != 1) {
    return;
  }
  EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kGcmTagSize, output + length);
}

int gcmOpen(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
            std::uint8_t* output, std::uint32_t length) {
  // The tag first: opening in place overwrites only the ciphertext, but keep it independent.
  std::uint8_t tag[kGcmTagSize];
  std::memcpy(tag, input + length, kGcmTagSize);
  EVP_CIPHER_CTX* context = opener().begin(key, nonce);
  int written = 0;
  int final = 0;
  if (context == nullptr ||
      EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag) != 1 ||
      (length != 0 &&
       EVP_DecryptUpdate(context, output, &written, input, static_cast<int>(length)) != 1)) {
    return 0;
  }
  return EVP_DecryptFinal_ex(context, output + written, &final) == 1 ? 1 : 0;
}

void fillRandom(std::uint8_t* buffer, std::uint32_t length) {
  // RAND_bytes may fill part of its buffer before it fails: draw aside, copy only on success.
  std::uint8_t small[256];
  std::vector<std::uint8_t> large(length > sizeof(small) ? length : 0);
  std::uint8_t* draw = large.empty() ? small : large.data();
  if (RAND_bytes(draw, static_cast<int>(length)) == 1) std::memcpy(buffer, draw, length);
}

int toBase64(const std::uint8_t* input, std::uint32_t length, char* output,
             std::uint32_t capacity) {
  const std::uint64_t needed = (std::uint64_t{length} + 2) / 3 * 4;
  if (needed + 1 > capacity) return 0;
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(output), input, static_cast<int>(length));
  return written < 0 ? 0 : written;
}

}  // namespace vortane
