#pragma once

// The messages of the handshake with a peer: the authorization request, the boot request and
// the session configuration, and how a datagram from the data endpoint is read.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vortane {

inline constexpr std::size_t kAuthRequestSize = 98;
inline constexpr std::size_t kSessionConfigSize = 78;
inline constexpr std::size_t kMaxTicket = 1235;
inline constexpr std::size_t kMinBootBlob = 231;
inline constexpr std::size_t kMaxBootBlob = 1259;
inline constexpr std::size_t kMaxSessionConfig = 1178;
inline constexpr std::size_t kWaitNoticeSize = 4;
inline constexpr std::uint16_t kWindow = 20480;

struct AuthRequest {
  std::int64_t time;  // seconds since 1970
  std::uint64_t recvSeq;
  std::uint16_t localFlags;
  std::uint16_t recvWindow;
  std::uint16_t sendWindow;
};

// "AUTH_TAG", the fields, 32 reserved zero bytes and the slogan's JSON text.
std::array<std::uint8_t, kAuthRequestSize> encodeAuthRequest(const AuthRequest& request,
                                                             const std::string& slogan);

// "BOOT_TAG" followed by the blob exactly as received.
std::vector<std::uint8_t> encodeBootRequest(const std::uint8_t* blob, std::size_t length);

struct SessionConfig {
  std::int64_t peerTime;
  std::uint64_t sendSeqBase;
  std::array<std::uint8_t, 16> clientV6;
  std::array<std::uint8_t, 16> peerV6;
  std::array<std::uint8_t, 4> clientV4;
  std::array<std::uint8_t, 4> peerV4;
  std::array<std::uint8_t, 16> sessionKey;
  std::uint16_t peerFlags;
  std::uint16_t peerRecvWindow;
  std::uint16_t peerSendWindow;
};

// Reads the first 78 bytes; a shorter configuration is refused (nothing).
bool decodeSessionConfig(const std::uint8_t* bytes, std::size_t length, SessionConfig* config);
std::array<std::uint8_t, kSessionConfigSize> encodeSessionConfig(const SessionConfig& config);

enum class DataEndpointAnswer { waitNotice, bootBlob, refused };
// A 4-byte datagram asks to wait; 231 bytes or more is the boot blob; anything else is refused.
DataEndpointAnswer classifyAnswer(std::size_t length);

// The clock check of the handshake: at most 5 seconds apart.
bool clocksAgree(std::int64_t peerTime, std::int64_t localTime);

}  // namespace vortane
