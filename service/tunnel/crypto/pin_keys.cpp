#include "service/tunnel/crypto/pin_keys.h"

#include <cstring>
#include <utility>

#include "common/text/decimal_number.h"
#include "service/tunnel/crypto/cipher.h"

namespace vortane {
namespace {

int regionOf(const char* pin) {
  const auto widened = static_cast<std::uint64_t>(static_cast<std::int64_t>(text::readNumber(pin)));
  return static_cast<int>(widened % 5);
}

// The digest, written by the hash straight into locked memory.
Result<SecretBytes> digestOf(const std::uint8_t* pin, std::size_t length) {
  SecretBytes digest(kSha256Size);
  if (digest.capacity() != kSha256Size ||
      !hashSha256(pin, static_cast<std::uint32_t>(length), digest.data())) {
    return failure(ServiceErrorCode::none, "the PIN's digest could not be made");
  }
  digest.resize(kSha256Size);
  return digest;
}

}  // namespace

Result<PinKeys> PinKeys::derive(SecretBytes& pin) {
  const int region = regionOf(pin.text());
  Result<SecretBytes> digest = digestOf(pin.data(), pin.size());
  pin.wipe();
  if (!digest.ok()) return digest.failure();
  return PinKeys(std::move(digest.value()), region);
}

Result<PinKeys> PinKeys::fromText(const char* pin) {
  Result<SecretBytes> digest =
      digestOf(reinterpret_cast<const std::uint8_t*>(pin), std::strlen(pin));
  if (!digest.ok()) return digest.failure();
  return PinKeys(std::move(digest.value()), regionOf(pin));
}

}  // namespace vortane
