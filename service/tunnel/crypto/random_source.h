#pragma once

// Where fresh random bytes come from: the system's generator, or a test's that fails on demand.
// Whoever asks must be told when there are none: a nonce drawn twice under one key gives the
// key away.

#include <cstdint>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // True when every byte of the buffer is fresh; on failure it must not be used.
  [[nodiscard]] virtual bool fill(std::uint8_t* buffer, std::uint32_t length) = 0;
};

class SystemRandom final : public RandomSource {
 public:
  bool fill(std::uint8_t* buffer, std::uint32_t length) override {
    return fillRandom(buffer, length);
  }
};

}  // namespace vortane
