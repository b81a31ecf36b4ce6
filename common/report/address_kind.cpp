#include "common/report/address_kind.h"

#include <algorithm>
#include <vector>

namespace vortane::report {
namespace {

std::optional<std::array<std::uint8_t, 4>> parseIpv4(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    int value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    bytes[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
  }
  if (at != text.size()) return std::nullopt;
  return bytes;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 16-bit groups of one side of "::" (a dotted tail counts as two); none when malformed.
std::optional<std::vector<std::uint16_t>> parseGroups(std::string_view text, bool lastSide) {
  std::vector<std::uint16_t> groups;
  if (text.empty()) return groups;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    const std::string_view group = text.substr(start, colon - start);
    if (colon == std::string_view::npos && lastSide && group.find('.') != std::string_view::npos) {
      const auto tail = parseIpv4(group);
      if (!tail) return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>((*tail)[0] << 8 | (*tail)[1]));
      groups.push_back(static_cast<std::uint16_t>((*tail)[2] << 8 | (*tail)[3]));
      return groups;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : group) {
      const int digit = hexValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) return groups;
    start = colon + 1;
  }
}

std::optional<std::array<std::uint8_t, 16>> parseIpv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  std::optional<std::vector<std::uint16_t>> head, tail;
  if (gap == std::string_view::npos) {
    head = parseGroups(text, true);
    tail = std::vector<std::uint16_t>{};
    if (!head || head->size() != 8) return std::nullopt;
  } else {
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    head = parseGroups(text.substr(0, gap), false);
    tail = parseGroups(text.substr(gap + 2), true);
    if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
  }
  std::array<std::uint8_t, 16> bytes{};
  const auto put = [&bytes](std::size_t index, std::uint16_t group) {
    bytes[2 * index] = static_cast<std::uint8_t>(group >> 8);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (std::size_t i = 0; i < head->size(); ++i) put(i, (*head)[i]);
  for (std::size_t i = 0; i < tail->size(); ++i) put(8 - tail->size() + i, (*tail)[i]);
  return bytes;
}

std::string ipv4Kind(const std::uint8_t* a) {
  if (a[0] == 127) return "loopback";
  if (a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168)) {
    return "private";
  }
  if (a[0] == 169 && a[1] == 254) return "link-local";
  if (a[0] == 100 && (a[1] & 0xC0) == 64) return "shared (carrier)";
  if ((a[0] & 0xF0) == 224) return "multicast";
  if (a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255) return "broadcast";
  if (a[0] == 0) return "unspecified";
  return "public";
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  if (const auto v4 = parseIpv4(text)) {
    IpAddress address{4, {}};
    std::copy(v4->begin(), v4->end(), address.bytes.begin());
    return address;
  }
  if (text.find(':') == std::string_view::npos) return std::nullopt;
  if (const auto v6 = parseIpv6(text)) return IpAddress{6, *v6};
  return std::nullopt;
}

std::string addressText(const IpAddress& address) {
  const std::uint8_t* a = address.bytes.data();
  std::string text;
  if (address.family == 4) {
    for (int i = 0; i < 4; ++i) text += (i > 0 ? "." : "") + std::to_string(a[i]);
    return text;
  }
  constexpr char kDigits[] = "0123456789abcdef";
  for (int group = 0; group < 8; ++group) {
    if (group > 0) text += ':';
    const unsigned value = static_cast<unsigned>(a[2 * group] << 8 | a[2 * group + 1]);
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (value >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        text += kDigits[digit];
        started = true;
      }
    }
  }
  return text;
}

std::string addressKind(const IpAddress& address) {
  const std::uint8_t* a = address.bytes.data();
  if (address.family == 4) return ipv4Kind(a) + " IPv4";
  const bool zeroTo10 = std::all_of(a, a + 10, [](std::uint8_t b) { return b == 0; });
  if (zeroTo10 && a[10] == 0xFF && a[11] == 0xFF) return ipv4Kind(a + 12) + " IPv4 (as IPv6)";
  if (zeroTo10 && std::all_of(a + 10, a + 15, [](std::uint8_t b) { return b == 0; })) {
    if (a[15] == 1) return "loopback IPv6";
    if (a[15] == 0) return "unspecified IPv6";
  }
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return "link-local IPv6";
  if ((a[0] & 0xFE) == 0xFC) return "unique-local IPv6";
  if (a[0] == 0xFF) return "multicast IPv6";
  return "global IPv6";
}

}  // namespace vortane::report
