#include "service/tunnel/exchange/protected_records.h"

#include <limits>

namespace vortane {

std::optional<std::array<std::uint8_t, kGcmNonceSize>> RecordCounter::next() {
  if (next_ == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  std::array<std::uint8_t, kGcmNonceSize> nonce{};
  const std::uint64_t value = next_++;
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
  return nonce;
}

std::vector<std::uint8_t> RecordSealer::seal(const std::uint8_t* plaintext, std::size_t length) {
  if (length > kMaxRecordPlaintext) return {};
  const auto nonce = counter_.next();
  if (!nonce) return {};
  const std::size_t sealed = length + kGcmTagSize;
  std::vector<std::uint8_t> record(kRecordLengthSize + sealed);
  record[0] = static_cast<std::uint8_t>(sealed >> 8);
  record[1] = static_cast<std::uint8_t>(sealed);
  if (!key_.seal(nonce->data(), plaintext, record.data() + kRecordLengthSize,
                 static_cast<std::uint32_t>(length))) {
    return {};
  }
  return record;
}

int RecordOpener::open(const std::uint8_t* sealed, std::size_t length, std::uint8_t* plaintext) {
  if (length < kGcmTagSize || length - kGcmTagSize > kMaxRecordPlaintext) return -1;
  const auto nonce = counter_.next();
  const auto plain = static_cast<std::uint32_t>(length - kGcmTagSize);
  if (!nonce || !key_.open(nonce->data(), sealed, plaintext, plain)) return -1;
  return static_cast<int>(plain);
}

}  // namespace vortane
