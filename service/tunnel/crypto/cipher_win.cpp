#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {
namespace {

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(const std::uint8_t* nonce, std::uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = kGcmNonceSize;
  info.pbTag = tag;
  info.cbTag = kGcmTagSize;
  return info;
}

}  // namespace

// The AES provider in GCM mode and one key object made with it; CNG wipes the key object's
// memory as it destroys it.
struct GcmKey::State {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool sealing = true;

  bool open(const std::uint8_t* bytes) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
      provider = nullptr;
      return false;
    }
    return BCRYPT_SUCCESS(BCryptSetProperty(
               provider, BCRYPT_CHAINING_MODE,
               reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
               sizeof(BCRYPT_CHAIN_MODE_GCM), 0)) &&
           BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &key, nullptr, 0,
                                                     const_cast<PUCHAR>(bytes), kGcmKeySize, 0));
  }
  ~State() {
    if (key != nullptr) BCryptDestroyKey(key);
    if (provider != nullptr) BCryptCloseAlgorithmProvider(provider, 0);
  }
};

GcmKey::GcmKey(const std::uint8_t* key, Use use) : state_(std::make_unique<State>()) {
  state_->sealing = use == Use::seal;
  state_->open(key);  // ready() tells whether it worked
}

GcmKey::~GcmKey() = default;

bool GcmKey::ready() const {
  return state_->key != nullptr;
}

bool GcmKey::seal(const std::uint8_t* nonce, const std::uint8_t* input, std::uint8_t* output,
                  std::uint32_t length) {
  if (state_->key == nullptr || !state_->sealing) return false;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = modeInfo(nonce, output + length);
  ULONG written = 0;
  return BCRYPT_SUCCESS(BCryptEncrypt(state_->key, const_cast<PUCHAR>(input), length, &info,
                                      nullptr, 0, output, length, &written, 0));
}

bool GcmKey::open(const std::uint8_t* nonce, const std::uint8_t* input, std::uint8_t* output,
                  std::uint32_t length) {
  if (state_->key == nullptr || state_->sealing) return false;
  std::uint8_t tag[kGcmTagSize];
  std::memcpy(tag, input + length, kGcmTagSize);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = modeInfo(nonce, tag);
  ULONG written = 0;
  return BCRYPT_SUCCESS(BCryptDecrypt(state_->key, const_cast<PUCHAR>(input), length, &info,
                                      nullptr, 0, output, length, &written, 0));
}

bool hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Straight into the caller's memory: no copy of a digest is left anywhere else.
  const bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
                  BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), length, 0)) &&
                  BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, kSha256Size, 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

bool fillRandom(std::uint8_t* buffer, std::uint32_t length) {
  // The system's preferred generator needs no provider handle of our own.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, length, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

int toBase64(const std::uint8_t* input, std::uint32_t length, char* output,
             std::uint32_t capacity) {
  const std::uint64_t needed = (std::uint64_t{length} + 2) / 3 * 4;
  if (needed + 1 > capacity) return 0;
  if (length == 0) {
    output[0] = '\0';
    return 0;
  }
  DWORD size = capacity;
  if (!CryptBinaryToStringA(input, length, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, output,
                            &size)) {
    return 0;
  }
  return static_cast<int>(size);
}

}  // namespace vortane
