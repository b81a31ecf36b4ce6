#pragma once

// The data path's datagrams. A data frame is a 12-byte nonce, then a sealed record of the
// sequence number, the acknowledgement number (both unsigned 64-bit little-endian) and the
// payload, then its tag: payload + 44 bytes. A frame without payload acknowledges. A plain
// acknowledgement is the same two numbers unsealed, 16 bytes.

#include <cstdint>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

inline constexpr std::uint32_t kFrameNonceSize = 12;
inline constexpr std::uint32_t kFrameHeaderSize = 28;  // nonce, sequence, acknowledgement
inline constexpr std::uint32_t kFrameOverhead = kFrameHeaderSize + 16;
inline constexpr std::uint32_t kMaxSendPayload = 1300;
// Packets are read from the adapter with this capacity; longer ones arrive cut to it.
inline constexpr std::uint32_t kAdapterReadCapacity = 1416;
inline constexpr std::uint32_t kMaxReceivePayload = 1400;
inline constexpr std::uint32_t kMaxReceiveDatagram = kMaxReceivePayload + kFrameOverhead;
inline constexpr std::uint32_t kMaxSendFrame = kAdapterReadCapacity + kFrameOverhead;
inline constexpr std::uint32_t kPlainAckSize = 16;

// Transport option bits.
inline constexpr std::uint16_t kOrderedDelivery = 1;
inline constexpr std::uint16_t kAcceptsPlainAcks = 2;
inline constexpr std::uint16_t kSendsPlainAcks = 4;
inline constexpr std::uint16_t kLocalFlags = kOrderedDelivery | kAcceptsPlainAcks | kSendsPlainAcks;

void storeLe64(std::uint8_t* at, std::uint64_t value);
std::uint64_t loadLe64(const std::uint8_t* at);

// Seals the frame whose payload already stands at offset 28 of `frame`: the fresh nonce the
// caller drew (12 bytes, never used before under this key), the two numbers, the tag. The
// frame's length, or 0 when the cipher failed (the frame must not be sent).
std::uint32_t sealFrame(std::uint8_t* frame, const std::uint8_t* nonce, std::uint32_t payloadLength,
                        std::uint64_t sequence, std::uint64_t acknowledgement, GcmKey& key);

// Opens a received datagram of at least 44 bytes in place. The payload length, or -1 when it
// does not open under `key`.
int openFrame(std::uint8_t* datagram, std::uint32_t length, GcmKey& key);

inline std::uint64_t frameSequence(const std::uint8_t* frame) {
  return loadLe64(frame + 12);
}
inline std::uint64_t frameAcknowledgement(const std::uint8_t* frame) {
  return loadLe64(frame + 20);
}
inline std::uint8_t* framePayload(std::uint8_t* frame) {
  return frame + kFrameHeaderSize;
}
inline const std::uint8_t* framePayload(const std::uint8_t* frame) {
  return frame + kFrameHeaderSize;
}

void writePlainAck(std::uint8_t* out, std::uint64_t sequence, std::uint64_t cumulative);

}  // namespace vortane
