#include "service/tunnel/crypto/cipher.h"

namespace vortane {

bool gcmSeal(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
             std::uint8_t* output, std::uint32_t length) {
  GcmKey once(key, GcmKey::Use::seal);
  return once.seal(nonce, input, output, length);
}

bool gcmOpen(const std::uint8_t* key, const std::uint8_t* nonce, const std::uint8_t* input,
             std::uint8_t* output, std::uint32_t length) {
  GcmKey once(key, GcmKey::Use::open);
  return once.open(nonce, input, output, length);
}

}  // namespace vortane
