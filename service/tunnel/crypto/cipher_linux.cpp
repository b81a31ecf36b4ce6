#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

struct GcmKey::State {
  EVP_CIPHER_CTX* context = nullptr;
  bool sealing = true;

  int init(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* nonce) {
    return sealing ? EVP_EncryptInit_ex(context, cipher, nullptr, key, nonce)
                   : EVP_DecryptInit_ex(context, cipher, nullptr, key, nonce);
  }
};

GcmKey::GcmKey(const std::uint8_t* key, Use use) : state_(std::make_unique<State>()) {
  state_->sealing = use == Use::seal;
  state_->context = EVP_CIPHER_CTX_new();
  if (state_->context == nullptr) return;
  if (state_->init(EVP_aes_128_gcm(), nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(state_->context, EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
      state_->init(nullptr, key, nullptr) != 1) {
    EVP_CIPHER_CTX_free(state_->context);
    state_->context = nullptr;
  }
}

GcmKey::~GcmKey() {
  // Freeing the context wipes the key's schedule in it.
  EVP_CIPHER_CTX_free(state_->context);
}

bool GcmKey::ready() const {
  return state_->context != nullptr;
}

bool GcmKey::seal(const std::uint8_t* nonce, const std::uint8_t* input, std::uint8_t* output,
                  std::uint32_t length) {
  EVP_CIPHER_CTX* context = state_->context;
  int written = 0;
  int final = 0;
  return context != nullptr && state_->sealing && state_->init(nullptr, nullptr, nonce) == 1 &&
         (length == 0 ||
          EVP_EncryptUpdate(context, output, &written, input, static_cast<int>(length)) == 1) &&
         EVP_EncryptFinal_ex(context, output + written, &final) == 1 &&
         EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kGcmTagSize, output + length) == 1;
}

bool GcmKey::open(const std::uint8_t* nonce, const std::uint8_t* input, std::uint8_t* output,
                  std::uint32_t length) {
  EVP_CIPHER_CTX* context = state_->context;
  // The tag first: opening in place overwrites only the ciphertext, but keep it independent.
  std::uint8_t tag[kGcmTagSize];
  std::memcpy(tag, input + length, kGcmTagSize);
  int written = 0;
  int final = 0;
  return context != nullptr && !state_->sealing && state_->init(nullptr, nullptr, nonce) == 1 &&
         EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag) == 1 &&
         (length == 0 ||
          EVP_DecryptUpdate(context, output, &written, input, static_cast<int>(length)) == 1) &&
         EVP_DecryptFinal_ex(context, output + written, &final) == 1;
}

bool hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
  unsigned int size = 0;
  // Straight into the caller's memory: no copy of a digest is left anywhere else. The library
  // wipes its own working state as it frees it.
  return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 && size == kSha256Size;
}

bool fillRandom(std::uint8_t* buffer, std::uint32_t length) {
  return RAND_bytes(buffer, static_cast<int>(length)) == 1;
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
