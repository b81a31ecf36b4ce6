#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <array>
#include <cstring>
#include <vector>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {
namespace {

BCRYPT_ALG_HANDLE openAesGcm() {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
    return nullptr;
  }
  if (!BCRYPT_SUCCESS(
          BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                            sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
    BCryptCloseAlgorithmProvider(handle, 0);
    return nullptr;
  }
  return handle;
}

// The AES provider in GCM mode, opened once and kept for the whole process (provider handles
// may be shared between threads): threads' keys made from it are destroyed as those threads
// end, the main thread's only as the process ends, after static objects are gone.
BCRYPT_ALG_HANDLE aesGcm() {
  static const BCRYPT_ALG_HANDLE provider = openAesGcm();
  return provider;
}

// This thread's key object for the last key it used; key objects are not shared between
// threads.
class ThreadKey {
 public:
  ThreadKey() = default;
  ~ThreadKey() { release(); }
  ThreadKey(const ThreadKey&) = delete;
  ThreadKey& operator=(const ThreadKey&) = delete;

  BCRYPT_KEY_HANDLE get(const std::uint8_t* key) {
    if (handle_ != nullptr && std::memcmp(key_.data(), key, kGcmKeySize) == 0) return handle_;
    release();
    if (aesGcm() == nullptr ||
        !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(aesGcm(), &handle_, nullptr, 0,
                                                   const_cast<PUCHAR>(key), kGcmKeySize, 0))) {
      handle_ = nullptr;
      return nullptr;
    }
    std::memcpy(key_.data(), key, kGcmKeySize);
    return handle_;
  }

 private:
  void release() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
    handle_ = nullptr;
  }

  BCRYPT_KEY_HANDLE handle_ = nullptr;
  std::array<std::uint8_t, kGcmKeySize> key_{};
};

void WINAPI destroyThreadKey(void* cached) {
  delete static_cast<ThreadKey*>(cached);
}

// Each thread's key sits in a fiber-local slot whose callback destroys it as the thread ends.
// Not a thread_local object: with this toolchain its destructor can run after its storage has
// been freed.
BCRYPT_KEY_HANDLE threadKey(const std::uint8_t* key) {
  static const DWORD slot = FlsAlloc(&destroyThreadKey);
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  auto* cached = static_cast<ThreadKey*>(FlsGetValue(slot));
  if (cached == nullptr) {
    cached = new ThreadKey();
    if (!FlsSetValue(slot, cached)) {
      delete cached;
      return nullptr;
    }
  }
  return cached->get(key);
}

BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO modeInfo(const std::uint8_t* nonce, std::uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = kGcmNonceSize;
  info.pbTag = tag;
  info.cbTag = kGcmTagSize;
  return info;
}

// The base provider for random bytes, acquired once for the process.
class RandomProvider {
 public:
  RandomProvider() {
    if (!CryptAcquireContextW(&handle_, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT)) {
      handle_ = 0;
    }
  }
  ~RandomProvider() {
    if (handle_ != 0) CryptReleaseContext(handle_, 0);
  }
  RandomProvider(const RandomProvider&) = delete;
  RandomProvider& operator=(const RandomProvider&) = delete;

  HCRYPTPROV handle() const { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

}  // namespace

int hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return 0;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  UCHAR out[kSha256Size];
  const bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
                  BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), length, 0)) &&
                  BCRYPT_SUCCESS(BCryptFinishHash(hash, out, sizeof(out), 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return 0;
  std::memcpy(digest, out, kSha256Size);
  return 1;
}

void gcmSeal(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
             std::uint8_t* output, std::uint32_t length) {
  const BCRYPT_KEY_HANDLE handle = threadKey(key);
  if (handle == nullptr) return;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = modeInfo(nonce, output + length);
  ULONG written = 0;
  BCryptEncrypt(handle, const_cast<PUCHAR>(input), length, &info, nullptr, 0, output, length,
                &written, 0);
}

int gcmOpen(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
            std::uint8_t* output, std::uint32_t length) {
  const BCRYPT_KEY_HANDLE handle = threadKey(key);
  if (handle == nullptr) return 0;
  std::uint8_t tag[kGcmTagSize];
  std::memcpy(tag, input + length, kGcmTagSize);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = modeInfo(nonce, tag);
  ULONG written = 0;
  return BCRYPT_SUCCESS(BCryptDecrypt(handle, const_cast<PUCHAR>(input), length, &info, nullptr, 0,
                                      output, length, &written, 0))
             ? 1
             : 0;
}

void fillRandom(std::uint8_t* buffer, std::uint32_t length) {
  static RandomProvider provider;
  if (provider.handle() == 0) return;
  std::uint8_t small[256];
  std::vector<std::uint8_t> large(length > sizeof(small) ? length : 0);
  std::uint8_t* draw = large.empty() ? small : large.data();
  if (CryptGenRandom(provider.handle(), length, draw)) std::memcpy(buffer, draw, length);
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
