#pragma once

// DNS service discovery as the system offers it: browse for a service type, resolve an
// instance into addresses and a port, cancel either. Results arrive on threads of the system.
// Windows: the DnsService* entry points of dnsapi.dll, bound at run time (older systems and
// Wine lack them). Linux: the Avahi client library and the system's avahi-daemon.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortane::dnssd {

// What the system answers when a request was started and its results will follow.
inline constexpr long kRequestPending = 9506;

// Filled by a browse or resolve, handed back to cancel it.
struct CancelRecord {
  void* reserved = nullptr;
};

// One resolved instance; the addresses are in network byte order.
struct ResolvedInstance {
  std::uint16_t port = 0;  // host byte order
  std::vector<std::string> text;  // the TXT record's "key=value" strings
  bool hasIpv4 = false;
  std::array<std::uint8_t, 4> ipv4{};
  bool hasIpv6 = false;
  std::array<std::uint8_t, 16> ipv6{};
};

// `instance` is null when the call carries no record (a failure, or the browse's last call
// after its cancel).
using BrowseCallback = void (*)(unsigned long status, void* context, const std::string* instance);
// `instance` is set only when `status` is 0. A resolve may succeed more than once, each time with
// the addresses that became known since (Avahi hands IPv4 on before IPv6 has answered); it fails
// at most once, and only when it found nothing.
using ResolveCallback = void (*)(unsigned long status, void* context,
                                 const ResolvedInstance* instance);

class ServiceDiscovery {
 public:
  // The system's service discovery, or null when it has none (missing entry points, no
  // daemon to talk to).
  static std::unique_ptr<ServiceDiscovery> open();
  virtual ~ServiceDiscovery() = default;

  // Each returns kRequestPending when the request runs, another code when it did not start.
  // `query` is a service type with its domain, e.g. "_x._tcp.local".
  virtual long browse(const std::string& query, BrowseCallback callback, void* context,
                      CancelRecord* cancel) = 0;
  virtual long resolve(const std::string& instance, ResolveCallback callback, void* context,
                       CancelRecord* cancel) = 0;
  // 0 when cancelled. The system may still call a request's callback while or after its cancel
  // runs, so its context must outlive the cancel.
  virtual long browseCancel(CancelRecord* cancel) = 0;
  virtual long resolveCancel(CancelRecord* cancel) = 0;
};

}  // namespace vortane::dnssd
