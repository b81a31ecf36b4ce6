#pragma once

// Fresh random frame nonces for one thread, drawn from the system's random source many at a
// time: one draw per frame costs more than sealing a small frame.

#include <array>
#include <cstdint>

#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/pump/data_frame.h"

namespace vortane {

class NonceSource {
 public:
  // Each draw costs far more than its bytes (locks, a fork check, the generator's own update):
  // about 4 KB at a time.
  static constexpr std::uint32_t kPerDraw = 341;

  // The next unused nonce, kFrameNonceSize bytes; valid until the next call.
  const std::uint8_t* next() {
    if (used_ == kPerDraw) {
      fillRandom(pool_.data(), static_cast<std::uint32_t>(pool_.size()));
      used_ = 0;
    }
    return pool_.data() + kFrameNonceSize * used_++;
  }

 private:
  std::array<std::uint8_t, kFrameNonceSize * kPerDraw> pool_{};
  std::uint32_t used_ = kPerDraw;
};

}  // namespace vortane
