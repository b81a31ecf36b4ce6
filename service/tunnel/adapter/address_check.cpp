#include "service/tunnel/adapter/address_check.h"

#include <cstring>
#include <string>

#include "service/tunnel/firewall/leak_plan.h"

namespace vortane {
namespace {

// Why an address cannot be a tunnel's, or nullptr when it can.
const char* refusalV4(const std::uint8_t* a) {
  if (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0) return "unspecified";
  if (a[0] == 127) return "loopback";
  if (a[0] >= 224 && a[0] <= 239) return "multicast";
  if (a[0] == 169 && a[1] == 254) return "link-local";
  return nullptr;
}

const char* refusalV6(const std::uint8_t* a) {
  static const std::uint8_t kZero[16] = {};
  if (std::memcmp(a, kZero, 16) == 0) return "unspecified";
  if (std::memcmp(a, kZero, 15) == 0 && a[15] == 1) return "loopback";
  if (a[0] == 0xFF) return "multicast";
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return "link-local";
  // An IPv4-mapped address is the IPv4 address it maps.
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a, kMapped, 12) == 0) return refusalV4(a + 12);
  return nullptr;
}

const char* localNetwork(int family, const std::uint8_t* address,
                         const std::vector<netinfo::AttachedNetwork>& attached) {
  for (const netinfo::AttachedNetwork& network : attached) {
    if (network.device != kAdapterName && netinfo::within(network, family, address)) {
      return "on a network this computer is attached to";
    }
  }
  return nullptr;
}

Status check(const char* role, int family, const std::uint8_t* address,
             const std::vector<netinfo::AttachedNetwork>& attached) {
  const char* why = family == 4 ? refusalV4(address) : refusalV6(address);
  if (why == nullptr) why = localNetwork(family, address, attached);
  if (why == nullptr) return {};
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), address, family == 4 ? 4 : 16);
  return failure(ServiceErrorCode::answerRefused,
                 std::string("the peer gave ") + role + " tunnel address " +
                     firewall::addressText(family, bytes) + ", which is " + why);
}

}  // namespace

Status checkTunnelAddresses(const AdapterAddresses& addresses,
                            const std::vector<netinfo::AttachedNetwork>& attached) {
  for (Status status : {check("this computer's", 4, addresses.clientV4.data(), attached),
                        check("its own", 4, addresses.peerV4.data(), attached),
                        check("this computer's", 6, addresses.clientV6.data(), attached),
                        check("its own", 6, addresses.peerV6.data(), attached)}) {
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace vortane
