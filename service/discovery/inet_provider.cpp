#include "service/discovery/inet_provider.h"

#include <chrono>
#include <thread>

#include "common/net/dns_lookup.h"
#include "common/net/socket_system.h"
#include "common/settings/settings.h"
#include "service/discovery/gateway_name.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/crypto/key_material.h"
#include "service/tunnel/session/session_setup.h"

namespace vortane {
namespace {

constexpr auto kPauseBeforeSession = std::chrono::milliseconds(1000);

}  // namespace

int AnyINETProvider::start(std::string pin) {
  PinDigest digest{};
  hashSha256(reinterpret_cast<const std::uint8_t*>(pin.data()),
             static_cast<std::uint32_t>(pin.size()), digest.data());
  const auto gateways = net::lookupA(gatewayHostName(pin, settings::gatewayDomain()));
  if (!gateways) return -1;
  for (const net::Ipv4& ip : *gateways) {
    const net::SocketAddress address = net::ipv4Address(ip.data(), kGatewayPort);
    net::Socket socket(net::openSocket(AF_INET, SOCK_STREAM));
    if (!socket.valid() ||
        connect(static_cast<NativeSocket>(socket.get()), address.get(), address.length) != 0) {
      continue;
    }
    net::sendBytes(socket.get(), pinToken(digest), kPinTokenSize);
    std::this_thread::sleep_for(kPauseBeforeSession);
    beginSession(socket.release());
    return 0;
  }
  return -1;
}

int AnyINETProvider::stop() {
  return 0;
}

}  // namespace vortane
