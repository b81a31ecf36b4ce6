#pragma once

// Fresh random frame nonces for one thread, drawn from a random source many at a time: one draw
// per frame costs more than sealing a small frame. A nonce is handed out once; when a draw
// fails there is none, and the frame that needed it is not sent.

#include <array>
#include <cstdint>

#include "service/tunnel/crypto/random_source.h"
#include "service/tunnel/pump/data_frame.h"

namespace vortane {

class NonceSource {
 public:
  // Each draw costs far more than its bytes (locks, a fork check, the generator's own update):
  // about 4 KB at a time.
  static constexpr std::uint32_t kPerDraw = 341;

  explicit NonceSource(RandomSource& random) : random_(random) {}

  // The next unused nonce, kFrameNonceSize bytes, valid until the next call; null when the
  // random source failed (a later call draws again).
  const std::uint8_t* next() {
    if (used_ == kPerDraw) {
      if (!random_.fill(pool_.data(), static_cast<std::uint32_t>(pool_.size()))) return nullptr;
      used_ = 0;
    }
    return pool_.data() + kFrameNonceSize * used_++;
  }

 private:
  RandomSource& random_;
  std::array<std::uint8_t, kFrameNonceSize * kPerDraw> pool_{};
  std::uint32_t used_ = kPerDraw;
};

}  // namespace vortane
