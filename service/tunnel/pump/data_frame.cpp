#include "service/tunnel/pump/data_frame.h"

#include <cstring>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

void storeLe64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t loadLe64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

std::uint32_t sealFrame(std::uint8_t* frame, const std::uint8_t* nonce, std::uint32_t payloadLength,
                        std::uint64_t sequence, std::uint64_t acknowledgement, GcmKey& key) {
  std::memcpy(frame, nonce, kFrameNonceSize);
  storeLe64(frame + 12, sequence);
  storeLe64(frame + 20, acknowledgement);
  const std::uint32_t sealed = 16 + payloadLength;
  if (!key.seal(frame, frame + kFrameNonceSize, frame + kFrameNonceSize, sealed)) return 0;
  return payloadLength + kFrameOverhead;
}

int openFrame(std::uint8_t* datagram, std::uint32_t length, GcmKey& key) {
  if (length < kFrameOverhead) return -1;
  const std::uint32_t sealed = length - kFrameNonceSize - kGcmTagSize;
  if (!key.open(datagram, datagram + kFrameNonceSize, datagram + kFrameNonceSize, sealed)) {
    return -1;
  }
  return static_cast<int>(length - kFrameOverhead);
}

void writePlainAck(std::uint8_t* out, std::uint64_t sequence, std::uint64_t cumulative) {
  storeLe64(out, sequence);
  storeLe64(out + 8, cumulative);
}

}  // namespace vortane
