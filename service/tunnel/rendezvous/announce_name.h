#pragma once

// The DNS name that carries a rendezvous announcement: the Base64 text of the 22-byte record
// as a first label with "+", "/" and "=" replaced by "1", "0" and "2", then a label of 32 case
// marks (a "+", d "/", e "=", u upper case, l anything else) directly followed by the name
// text, then the gateway domain.

#include <array>
#include <cstdint>
#include <string>

namespace vortane {

inline constexpr std::size_t kAnnounceRecordSize = 22;

struct AnnounceRecord {
  std::array<std::uint8_t, 16> address;
  std::uint32_t nonce;
  std::uint16_t port;  // host byte order; written in network byte order
};

std::array<std::uint8_t, kAnnounceRecordSize> encodeAnnounceRecord(const AnnounceRecord& record);

// The first label and the case marks of a Base64 text.
struct AnnounceLabels {
  std::string label;
  std::string marks;
};
AnnounceLabels announceLabels(const std::string& base64);

// The whole name; empty when the Base64 encoding fails.
std::string announceName(const AnnounceRecord& record, const std::string& nameText,
                         const std::string& gatewayDomain);

}  // namespace vortane
