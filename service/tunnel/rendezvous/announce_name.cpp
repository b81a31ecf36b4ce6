#include "service/tunnel/rendezvous/announce_name.h"

#include <cstring>

#include "service/tunnel/crypto/cipher.h"

namespace vortane {

std::array<std::uint8_t, kAnnounceRecordSize> encodeAnnounceRecord(const AnnounceRecord& record) {
  std::array<std::uint8_t, kAnnounceRecordSize> out{};
  std::memcpy(out.data(), record.address.data(), 16);
  for (int i = 0; i < 4; ++i) out[16 + i] = static_cast<std::uint8_t>(record.nonce >> (8 * i));
  out[20] = static_cast<std::uint8_t>(record.port >> 8);
  out[21] = static_cast<std::uint8_t>(record.port);
  return out;
}

AnnounceLabels announceLabels(const std::string& base64) {
  AnnounceLabels labels{base64, std::string(base64.size(), 'l')};
  for (std::size_t i = 0; i < base64.size(); ++i) {
    const char c = base64[i];
    if (c == '+') {
      labels.label[i] = '1';
      labels.marks[i] = 'a';
    } else if (c == '/') {
      labels.label[i] = '0';
      labels.marks[i] = 'd';
    } else if (c == '=') {
      labels.label[i] = '2';
      labels.marks[i] = 'e';
    } else if (c >= 'A' && c <= 'Z') {
      labels.marks[i] = 'u';
    }
  }
  return labels;
}

std::string announceName(const AnnounceRecord& record, const std::string& nameText,
                         const std::string& gatewayDomain) {
  const auto bytes = encodeAnnounceRecord(record);
  char base64[60];
  if (toBase64(bytes.data(), kAnnounceRecordSize, base64, sizeof(base64)) == 0) return {};
  const AnnounceLabels labels = announceLabels(base64);
  return labels.label + "." + labels.marks + nameText + gatewayDomain;
}

}  // namespace vortane
