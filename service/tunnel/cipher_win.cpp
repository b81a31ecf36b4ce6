#include <bcrypt.h>
#include <windows.h>

#include "service/tunnel/cipher.h"

namespace vortane {

int hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return 0;
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  UCHAR out[32];
  const bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
                  BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), length, 0)) &&
                  BCRYPT_SUCCESS(BCryptFinishHash(hash, out, sizeof(out), 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return 0;
  for (int i = 0; i < 32; ++i) digest[i] = out[i];
  return 1;
}

}  // namespace vortane
