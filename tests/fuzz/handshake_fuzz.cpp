// What the data endpoint answers during the handshake and what the peer's session
// configuration holds: however the bytes come, the answer is classified, a configuration is
// read only when it is long enough, and what is read encodes back to the same 78 bytes; a boot
// blob is passed on unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "service/tunnel/session/handshake_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vortane::DataEndpointAnswer answer = vortane::classifyAnswer(size);
  if (answer == vortane::DataEndpointAnswer::bootBlob && size <= vortane::kMaxBootBlob) {
    const auto request = vortane::encodeBootRequest(data, size);
    if (request.size() != size + 8 || std::memcmp(request.data() + 8, data, size) != 0) {
      __builtin_trap();
    }
  }
  vortane::SessionConfig config;
  const bool read = vortane::decodeSessionConfig(data, size, &config);
  if (read != (size >= vortane::kSessionConfigSize)) __builtin_trap();
  if (!read) return 0;
  const auto again = vortane::encodeSessionConfig(config);
  if (std::memcmp(again.data(), data, vortane::kSessionConfigSize) != 0) __builtin_trap();
  (void)vortane::clocksAgree(config.peerTime, 0);
  return 0;
}
