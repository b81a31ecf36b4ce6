#include "service/discovery/inet_provider.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/dns/dns_lookup.h"
#include "common/log/service_log.h"
#include "common/net/socket_system.h"
#include "common/net/stream_connect.h"
#include "common/settings/settings.h"
#include "service/discovery/gateway_name.h"
#include "service/discovery/peer_connect.h"

namespace vortane {

Status AnyINETProvider::start(const PinKeys& keys) {
  const std::uint64_t search = stops_.load();
  const std::function<bool()> stopped = [this, search] {
    return closed_.load() || stops_.load() != search;
  };
  const Failure stoppedFailure = failure(ServiceErrorCode::none, "stopped");
  if (stopped()) return stoppedFailure;
  if (keys.wiped()) return failure(ServiceErrorCode::none, "the PIN's keys are gone");
  const std::string name = gatewayHostName(keys.region(), settings::gatewayDomain());
  const auto began = std::chrono::steady_clock::now();
  const Result<std::vector<net::Ipv4>> gateways = net::lookupA(name);
  if (!gateways.ok()) {
    return failure(ServiceErrorCode::none,
                   name + ": " + gateways.failure().message + " after " + tookSince(began));
  }
  for (const net::Ipv4& ip : gateways.value()) {
    const net::SocketAddress address = net::ipv4Address(ip.data(), kGatewayPort);
    Result<net::Socket> socket = connectPeer(address, false, keys, stopped, net::kConnectLimit);
    if (stopped()) return stoppedFailure;
    if (!socket.ok()) {
      servicelog::write("the internet: the gateway at " + address.text() + " port " +
                        std::to_string(kGatewayPort) + ": " + socket.failure().message);
      continue;
    }
    handOver_(std::move(socket.value()));
    return {};
  }
  return failure(ServiceErrorCode::none, "no gateway of " + name + " answered, after " +
                                             tookSince(began));
}

Status AnyINETProvider::stop() {
  ++stops_;
  return {};
}

void AnyINETProvider::close() {
  closed_ = true;
  ++stops_;
}

}  // namespace vortane
