#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/report/address_kind.h"
#include "common/report/system_snapshot.h"

namespace vortane::report {
namespace {

IpAddress addressOf(const sockaddr* address) {
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    ip.family = 4;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  } else {
    ip.family = 6;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
  }
  return ip;
}

int prefixLength(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const IpAddress bits = addressOf(mask);
  int length = 0;
  for (const std::uint8_t byte : bits.bytes) {
    for (int bit = 7; bit >= 0; --bit) length += (byte >> bit) & 1;
  }
  return length;
}

// A hexadecimal number of the kernel's tables; none for anything else.
std::optional<std::uint32_t> hexNumber(std::string_view hex) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (hex.empty() || error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return value;
}

// A 32-bit value of /proc/net/route: the address's bytes in the kernel's own order.
std::optional<IpAddress> ipv4OfProc(const std::string& hex) {
  const auto value = hexNumber(hex);
  if (!value) return std::nullopt;
  IpAddress ip{4, {}};
  std::memcpy(ip.bytes.data(), &*value, 4);  // x86 and arm: little-endian, as the file is
  return ip;
}

std::optional<IpAddress> ipv6OfProc(const std::string& hex) {
  if (hex.size() != 32) return std::nullopt;
  IpAddress ip{6, {}};
  for (std::size_t i = 0; i < 16; ++i) {
    const auto byte = hexNumber(std::string_view(hex).substr(2 * i, 2));
    if (!byte) return std::nullopt;
    ip.bytes[i] = static_cast<std::uint8_t>(*byte);
  }
  return ip;
}

std::string routeLine(const IpAddress& destination, int length, const IpAddress& gateway,
                      const std::string& device, const std::string& metric) {
  const bool direct = std::all_of(gateway.bytes.begin(), gateway.bytes.end(),
                                  [](std::uint8_t b) { return b == 0; });
  return (length == 0 ? std::string("default")
                      : addressText(destination) + "/" + std::to_string(length)) +
         (direct ? std::string() : " via " + addressText(gateway)) + " dev " + device + " metric " +
         metric + "\n";
}

}  // namespace

std::string userName() {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || found == nullptr) {
    return {};
  }
  return found->pw_name;
}

std::string osDescription() {
  std::string name = "Linux";
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      name = line.substr(12);
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    }
  }
  utsname system{};
  if (::uname(&system) == 0) {
    name += std::string(", kernel ") + system.release + " " + system.machine;
  }
  return name;
}

std::string adaptersText() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return "(the adapters could not be read)\n";
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> all(raw, ::freeifaddrs);
  std::map<std::string, std::string> adapters;
  for (const ifaddrs* entry = raw; entry != nullptr; entry = entry->ifa_next) {
    std::string& line = adapters[entry->ifa_name];
    if (line.empty()) line = (entry->ifa_flags & IFF_UP) != 0 ? "up" : "down";
    const sockaddr* address = entry->ifa_addr;
    if (address == nullptr || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
      continue;
    }
    line += " " + addressText(addressOf(address)) + "/" +
            std::to_string(prefixLength(entry->ifa_netmask));
  }
  std::string text;
  for (const auto& [name, line] : adapters) text += name + ": " + line + "\n";
  return text;
}

std::string routesText() {
  std::string text;
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // the heading
  while (std::getline(v4, line)) {
    std::istringstream words(line);
    std::string device, destination, gateway, flags, refs, use, metric, mask;
    if (!(words >> device >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
      continue;
    }
    const auto maskBits = ipv4OfProc(mask);
    const auto to = ipv4OfProc(destination);
    const auto via = ipv4OfProc(gateway);
    if (!maskBits || !to || !via) continue;
    int length = 0;
    for (int i = 0; i < 4; ++i) length += __builtin_popcount(maskBits->bytes[i]);
    text += routeLine(*to, length, *via, device, metric);
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream words(line);
    std::string destination, length, source, sourceLength, gateway, metric, refs, use, flags,
        device;
    if (!(words >> destination >> length >> source >> sourceLength >> gateway >> metric >> refs >>
          use >> flags >> device) ||
        device == "lo") {
      continue;
    }
    const auto to = ipv6OfProc(destination);
    const auto via = ipv6OfProc(gateway);
    const auto bits = hexNumber(length);
    const auto cost = hexNumber(metric);
    if (!to || !via || !bits || !cost) continue;
    text += routeLine(*to, static_cast<int>(*bits), *via, device, std::to_string(*cost));
  }
  return text.empty() ? "(no routes could be read)\n" : text;
}

std::string nameServersText() {
  std::string text;
  std::ifstream resolver("/etc/resolv.conf");
  for (std::string line; std::getline(resolver, line);) {
    std::istringstream words(line);
    std::string key, server;
    if (words >> key >> server && key == "nameserver") text += server + "\n";
  }
  return text.empty() ? "(none)\n" : text;
}

}  // namespace vortane::report
