#include <openssl/evp.h>

#include "service/tunnel/cipher.h"

namespace vortane {

int hashSha256(const std::uint8_t* data, std::uint32_t length, std::uint8_t* digest) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data, length, out, &size, EVP_sha256(), nullptr) != 1 || size != 32) return 0;
  for (unsigned int i = 0; i < size; ++i) digest[i] = out[i];
  return 1;
}

}  // namespace vortane
