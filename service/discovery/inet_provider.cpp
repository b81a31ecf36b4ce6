#include "service/discovery/inet_provider.h"

#include <chrono>
#include <string>

#include "common/dns/dns_lookup.h"
#include "common/log/service_log.h"
#include "common/net/socket_system.h"
#include "common/net/stream_connect.h"
#include "common/settings/settings.h"
#include "service/discovery/gateway_name.h"
#include "service/discovery/peer_connect.h"

namespace vortane {

std::shared_ptr<StopEvent> AnyINETProvider::currentSearch() {
  const std::lock_guard guard(lock_);
  return search_;
}

Status AnyINETProvider::start(const PinKeys& keys) {
  const std::shared_ptr<StopEvent> search = currentSearch();
  const auto stopped = [&search] { return search->fired(); };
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
  // Unannounced, or not known: the older exchange, as the gateway has always spoken it.
  const Result<std::vector<std::string>> announced = net::lookupTxt(name);
  const PeerIdentity peer{name, announced.ok() && announcesProtectedExchange(announced.value())};
  for (const net::Ipv4& ip : gateways.value()) {
    const net::SocketAddress address = net::ipv4Address(ip.data(), kGatewayPort);
    Result<net::Socket> socket = connectPeer(address, *search, net::kConnectLimit);
    if (stopped()) return stoppedFailure;
    if (!socket.ok()) {
      servicelog::write("the internet: the gateway at " + address.text() + " port " +
                        std::to_string(kGatewayPort) + ": " + socket.failure().message);
      continue;
    }
    handOver_(std::move(socket.value()), peer);
    return {};
  }
  return failure(ServiceErrorCode::none,
                 "no gateway of " + name + " answered, after " + tookSince(began));
}

Status AnyINETProvider::stop() {
  const std::lock_guard guard(lock_);
  search_->fire();
  // Closed: every later look-up finds its stop fired already.
  if (!closed_) search_ = std::make_shared<StopEvent>();
  return {};
}

void AnyINETProvider::close() {
  const std::lock_guard guard(lock_);
  closed_ = true;
  search_->fire();
}

}  // namespace vortane
