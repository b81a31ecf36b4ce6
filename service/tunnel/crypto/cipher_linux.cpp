#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>
#include <string_view>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {
namespace {

constexpr const char* kAlgorithm = "AES-128-GCM";

// Whether `names` (the provider's "A:B:C" list) holds `wanted`.
bool names(const char* list, std::string_view wanted) {
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t end = rest.find(':');
    if (rest.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// The cipher's own functions, as its provider offers them. Through them a record costs what the
// cipher does: the EVP layer of OpenSSL 3.0 forgets the nonce's length at every init and looks
// it up again by name, which cost a record about a fifth of its time.
struct GcmKey::State {
  EVP_CIPHER* fetched = nullptr;  // keeps the provider loaded
  void* context = nullptr;
  bool sealing = true;
  OSSL_FUNC_cipher_newctx_fn* newContext = nullptr;
  OSSL_FUNC_cipher_encrypt_init_fn* encryptInit = nullptr;
  OSSL_FUNC_cipher_decrypt_init_fn* decryptInit = nullptr;
  OSSL_FUNC_cipher_update_fn* update = nullptr;
  OSSL_FUNC_cipher_final_fn* final = nullptr;
  OSSL_FUNC_cipher_freectx_fn* freeContext = nullptr;
  OSSL_FUNC_cipher_get_ctx_params_fn* getParams = nullptr;
  OSSL_FUNC_cipher_set_ctx_params_fn* setParams = nullptr;

  bool bind(const OSSL_DISPATCH* functions) {
    for (const OSSL_DISPATCH* f = functions; f->function_id != 0; ++f) {
      switch (f->function_id) {
        case OSSL_FUNC_CIPHER_NEWCTX:
          newContext = OSSL_FUNC_cipher_newctx(f);
          break;
        case OSSL_FUNC_CIPHER_ENCRYPT_INIT:
          encryptInit = OSSL_FUNC_cipher_encrypt_init(f);
          break;
        case OSSL_FUNC_CIPHER_DECRYPT_INIT:
          decryptInit = OSSL_FUNC_cipher_decrypt_init(f);
          break;
        case OSSL_FUNC_CIPHER_UPDATE:
          update = OSSL_FUNC_cipher_update(f);
          break;
        case OSSL_FUNC_CIPHER_FINAL:
          final = OSSL_FUNC_cipher_final(f);
          break;
        case OSSL_FUNC_CIPHER_FREECTX:
          freeContext = OSSL_FUNC_cipher_freectx(f);
          break;
        case OSSL_FUNC_CIPHER_GET_CTX_PARAMS:
          getParams = OSSL_FUNC_cipher_get_ctx_params(f);
          break;
        case OSSL_FUNC_CIPHER_SET_CTX_PARAMS:
          setParams = OSSL_FUNC_cipher_set_ctx_params(f);
          break;
        default:
          break;
      }
    }
    return newContext && encryptInit && decryptInit && update && final && freeContext &&
           getParams && setParams;
  }

  // The provider's implementation of the algorithm, and a context of it keyed with `key`.
  bool open(const std::uint8_t* key) {
    fetched = EVP_CIPHER_fetch(nullptr, kAlgorithm, nullptr);
    const OSSL_PROVIDER* provider = fetched ? EVP_CIPHER_get0_provider(fetched) : nullptr;
    if (provider == nullptr) return false;
    int noCache = 0;
    const OSSL_ALGORITHM* found = OSSL_PROVIDER_query_operation(provider, OSSL_OP_CIPHER, &noCache);
    for (; found != nullptr && found->algorithm_names != nullptr; ++found) {
      if (names(found->algorithm_names, kAlgorithm)) break;
    }
    if (found == nullptr || found->algorithm_names == nullptr || !bind(found->implementation)) {
      return false;
    }
    context = newContext(OSSL_PROVIDER_get0_provider_ctx(provider));
    if (context == nullptr) return false;
    return (sealing ? encryptInit(context, key, kGcmKeySize, nullptr, 0, nullptr)
                    : decryptInit(context, key, kGcmKeySize, nullptr, 0, nullptr)) == 1;
  }

  // The nonce alone, which leaves the key as it is.
  bool start(const std::uint8_t* nonce) {
    return (sealing ? encryptInit(context, nullptr, 0, nonce, kGcmNonceSize, nullptr)
                    : decryptInit(context, nullptr, 0, nonce, kGcmNonceSize, nullptr)) == 1;
  }

  bool run(const std::uint8_t* input, std::uint8_t* output, std::uint32_t length) {
    std::size_t written = 0;
    std::size_t last = 0;
    return (length == 0 || update(context, output, &written, length, input, length) == 1) &&
           final(context, output + written, &last, 0) == 1;
  }

  bool tag(std::uint8_t* into) {
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, into, kGcmTagSize),
        OSSL_PARAM_construct_end()};
    return getParams(context, params) == 1;
  }

  bool expectTag(std::uint8_t* tag) {
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, kGcmTagSize),
        OSSL_PARAM_construct_end()};
    return setParams(context, params) == 1;
  }

  ~State() {
    // Freeing the context wipes the key's schedule in it.
    if (context != nullptr) freeContext(context);
    EVP_CIPHER_free(fetched);
  }
};

GcmKey::GcmKey(const std::uint8_t* key, Use use) : state_(std::make_unique<State>()) {
  state_->sealing = use == Use::seal;
  if (!state_->open(key) && state_->context != nullptr) {
    state_->freeContext(state_->context);
    state_->context = nullptr;
  }
}

GcmKey::~GcmKey() = default;

bool GcmKey::ready() const {
  return state_->context != nullptr;
}

bool GcmKey::seal(const std::uint8_t* nonce, const std::uint8_t* input, std::uint8_t* output,
                  std::uint32_t length) {
  return ready() && state_->sealing && state_->start(nonce) && state_->run(input, output, length) &&
         state_->tag(output + length);
}

bool GcmKey::open(const std::uint8_t* nonce, const std::uint8_t* input, std::uint8_t* output,
                  std::uint32_t length) {
  // The tag first: opening in place overwrites only the ciphertext, but keep it independent.
  std::uint8_t tag[kGcmTagSize];
  std::memcpy(tag, input + length, kGcmTagSize);
  return ready() && !state_->sealing && state_->start(nonce) && state_->expectTag(tag) &&
         state_->run(input, output, length);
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
