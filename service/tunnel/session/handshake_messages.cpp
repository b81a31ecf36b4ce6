#include "service/tunnel/session/handshake_messages.h"

#include <cstring>

#include "service/tunnel/pump/data_frame.h"

namespace vortane {
namespace {

void storeLe16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t loadLe16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

}  // namespace

std::array<std::uint8_t, kAuthRequestSize> encodeAuthRequest(const AuthRequest& request,
                                                             const std::string& slogan) {
  std::array<std::uint8_t, kAuthRequestSize> out{};
  std::memcpy(out.data(), "AUTH_TAG", 8);
  storeLe64(out.data() + 8, static_cast<std::uint64_t>(request.time));
  storeLe64(out.data() + 16, request.recvSeq);
  storeLe16(out.data() + 56, request.localFlags);
  storeLe16(out.data() + 58, request.recvWindow);
  storeLe16(out.data() + 60, request.sendWindow);
  const std::string json = "{\"slogan\":\"" + slogan + "\",\"version\":0}";
  const std::size_t room = kAuthRequestSize - 64;
  storeLe16(out.data() + 62, static_cast<std::uint16_t>(room));
  std::memcpy(out.data() + 64, json.data(), json.size() < room ? json.size() : room);
  return out;
}

std::vector<std::uint8_t> encodeBootRequest(const std::uint8_t* blob, std::size_t length) {
  std::vector<std::uint8_t> out(8 + length);
  std::memcpy(out.data(), "BOOT_TAG", 8);
  if (length != 0) std::memcpy(out.data() + 8, blob, length);
  return out;
}

bool decodeSessionConfig(const std::uint8_t* bytes, std::size_t length, SessionConfig* config) {
  if (length < kSessionConfigSize) return false;
  config->peerTime = static_cast<std::int64_t>(loadLe64(bytes));
  config->sendSeqBase = loadLe64(bytes + 8);
  std::memcpy(config->clientV6.data(), bytes + 16, 16);
  std::memcpy(config->peerV6.data(), bytes + 32, 16);
  std::memcpy(config->clientV4.data(), bytes + 48, 4);
  std::memcpy(config->peerV4.data(), bytes + 52, 4);
  std::memcpy(config->sessionKey.data(), bytes + 56, 16);
  config->peerFlags = loadLe16(bytes + 72);
  config->peerRecvWindow = loadLe16(bytes + 74);
  config->peerSendWindow = loadLe16(bytes + 76);
  return true;
}

std::array<std::uint8_t, kSessionConfigSize> encodeSessionConfig(const SessionConfig& config) {
  std::array<std::uint8_t, kSessionConfigSize> out{};
  storeLe64(out.data(), static_cast<std::uint64_t>(config.peerTime));
  storeLe64(out.data() + 8, config.sendSeqBase);
  std::memcpy(out.data() + 16, config.clientV6.data(), 16);
  std::memcpy(out.data() + 32, config.peerV6.data(), 16);
  std::memcpy(out.data() + 48, config.clientV4.data(), 4);
  std::memcpy(out.data() + 52, config.peerV4.data(), 4);
  std::memcpy(out.data() + 56, config.sessionKey.data(), 16);
  storeLe16(out.data() + 72, config.peerFlags);
  storeLe16(out.data() + 74, config.peerRecvWindow);
  storeLe16(out.data() + 76, config.peerSendWindow);
  return out;
}

DataEndpointAnswer classifyAnswer(std::size_t length) {
  if (length == kWaitNoticeSize) return DataEndpointAnswer::waitNotice;
  if (length >= kMinBootBlob) return DataEndpointAnswer::bootBlob;
  return DataEndpointAnswer::refused;
}

bool clocksAgree(std::int64_t peerTime, std::int64_t localTime) {
  // In unsigned arithmetic: the peer's time may be anything, and a signed difference overflows.
  const auto peer = static_cast<std::uint64_t>(peerTime);
  const auto local = static_cast<std::uint64_t>(localTime);
  const std::uint64_t difference = peerTime > localTime ? peer - local : local - peer;
  return difference <= 5;
}

}  // namespace vortane
