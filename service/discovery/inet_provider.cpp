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

namespace vortane {
namespace {

constexpr auto kPauseBeforeSession = std::chrono::milliseconds(1000);
constexpr auto kSlice = std::chrono::milliseconds(100);

// Sleeps `pause` unless `stopped()` says otherwise first; false when it did.
template <typename Stopped>
bool pauseUnless(std::chrono::milliseconds pause, Stopped&& stopped) {
  for (auto slept = std::chrono::milliseconds(0); slept < pause; slept += kSlice) {
    if (stopped()) return false;
    std::this_thread::sleep_for(kSlice);
  }
  return !stopped();
}

}  // namespace

Status AnyINETProvider::start(const PinKeys& keys) {
  const std::uint64_t search = stops_.load();
  const std::function<bool()> stopped = [this, search] {
    return closed_.load() || stops_.load() != search;
  };
  const Failure stoppedFailure = failure(ServiceErrorCode::none, "stopped");
  if (stopped()) return stoppedFailure;
  if (keys.wiped()) return failure(ServiceErrorCode::none, "the PIN's keys are gone");
  const std::string name = gatewayHostName(keys.region(), settings::gatewayDomain());
  const auto gateways = net::lookupA(name);
  if (!gateways) return failure(ServiceErrorCode::none, "no answer for " + name);
  for (const net::Ipv4& ip : *gateways) {
    const net::SocketAddress address = net::ipv4Address(ip.data(), kGatewayPort);
    Result<net::Socket> socket = net::connectStream(address, stopped);
    if (stopped()) return stoppedFailure;
    if (!socket.ok()) {
      servicelog::write("the gateway at " + address.text() +
                        " cannot be reached: " + socket.failure().message);
      continue;
    }
    if (net::sendBytes(socket.value().get(), keys.pinToken(), kPinTokenSize) !=
        static_cast<int>(kPinTokenSize)) {
      servicelog::write("the gateway at " + address.text() + " took no PIN token");
      continue;
    }
    if (!pauseUnless(kPauseBeforeSession, stopped)) return stoppedFailure;
    handOver_(std::move(socket.value()));
    return {};
  }
  return failure(ServiceErrorCode::none, "no gateway of " + name + " answered");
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
