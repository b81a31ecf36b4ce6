#include "service/tunnel/session/held_tunnel.h"

#include <cstring>
#include <thread>

#include "common/dns/dns_lookup.h"
#include "common/log/service_log.h"
#include "common/net/socket_system.h"
#include "common/netinfo/local_networks.h"
#include "service/tunnel/firewall/leak_plan.h"
#include "service/tunnel/firewall/shared_networks.h"

namespace vortane {
namespace {

// A connected socket's peer as the leak rules name it; family 0 when it has none.
firewall::Endpoint endpointOf(net::SocketHandle socket, firewall::Transport transport) {
  firewall::Endpoint endpoint;
  if (socket == net::kNoSocket) return endpoint;
  const net::SocketAddress peer = net::peerAddress(socket);
  endpoint.transport = transport;
  endpoint.port = peer.port();
  if (peer.family() == AF_INET) {
    endpoint.family = firewall::kIpv4;
    std::memcpy(endpoint.address.data(),
                &reinterpret_cast<const sockaddr_in*>(peer.get())->sin_addr, 4);
  } else if (peer.family() == AF_INET6) {
    endpoint.family = firewall::kIpv6;
    std::memcpy(endpoint.address.data(),
                &reinterpret_cast<const sockaddr_in6*>(peer.get())->sin6_addr, 16);
  }
  return endpoint;
}

firewall::Endpoint ownAddress(int family, const std::uint8_t* bytes, std::size_t size) {
  firewall::Endpoint own;
  own.family = family;
  std::memcpy(own.address.data(), bytes, size);
  return own;
}

}  // namespace

Status HeldTunnel::keepOrCreateAdapter(TunnelSystem& system, const AdapterAddresses& addresses) {
  if (adapter_ && addresses_ == addresses) {
    servicelog::write("virtual adapter kept");
    return {};
  }
  adapter_.reset();
  Result<std::unique_ptr<Adapter>> made = system.createAdapter(addresses);
  if (!made.ok()) return made.failure();
  adapter_ = std::move(made.value());
  addresses_ = addresses;
  servicelog::write("virtual adapter set up");
  return {};
}

firewall::LeakPlan HeldTunnel::plan(bool localNetworkPeer, net::SocketHandle data,
                                    net::SocketHandle control) const {
  firewall::LeakPlan plan;
  plan.tunnelInterface = kAdapterName;
  plan.tunnelLuid = adapter_ ? adapter_->luid() : 0;
  plan.localNetworkPeer = localNetworkPeer;
  plan.tunnelAddresses = {
      ownAddress(firewall::kIpv4, addresses_.clientV4.data(), addresses_.clientV4.size()),
      ownAddress(firewall::kIpv6, addresses_.clientV6.data(), addresses_.clientV6.size())};
  for (const firewall::Endpoint& endpoint : {endpointOf(data, firewall::Transport::udp),
                                             endpointOf(control, firewall::Transport::tcp)}) {
    if (endpoint.family != 0) plan.peerEndpoints.push_back(endpoint);
  }
  for (const auto& server : netinfo::dhcpServers()) {
    plan.dhcpServers.push_back(ownAddress(firewall::kIpv4, server.data(), server.size()));
  }
  if (sharedFrom_ != nullptr) {
    plan.sharedNetworks = firewall::sharedNetworks(sharedFrom_->attachedNetworks(), kAdapterName);
  }
  return plan;
}

Status HeldTunnel::putRules(TunnelSystem& system, const firewall::LeakPlan& plan) {
  if (rules_) {
    // Reconnected: the rules of the new session replace those that let it be made.
    Status replaced = rules_->replace(plan);
    if (replaced.ok()) {
      servicelog::write("leak rules of the new session in force: " + firewall::planText(plan));
    }
    return replaced;
  }
  Result<std::unique_ptr<firewall::LeakRules>> installed = system.installLeakRules(plan);
  if (!installed.ok()) return installed.failure();
  rules_ = std::move(installed.value());
  servicelog::write("leak rules installed: " + firewall::planText(plan));
  return {};
}

void HeldTunnel::holdForReconnect(firewall::LeakPlan plan) {
  plan.reconnecting = true;
  plan.ownProgram = firewall::ownProgramForRules();
  // The system's own sign-in page check may tell what the network wants meanwhile.
  plan.connectivityCheck = firewall::connectivityCheckForRules();
  for (const net::Ipv4& server : net::systemNameServers()) {
    plan.nameServers.push_back(ownAddress(firewall::kIpv4, server.data(), server.size()));
  }
  if (rules_) {
    // The session's own rules stay: nothing leaks, but only the same peer can be reached.
    if (Status replaced = rules_->replace(plan); !replaced.ok()) {
      servicelog::write("the rules for reconnecting were refused: " + replaced.message());
    } else {
      servicelog::write("leak rules for reconnecting in force: " + firewall::planText(plan));
    }
  }
  std::string device;
  {
    // Under the lock, so that a move of the way out seen meanwhile moves the marks too.
    const std::lock_guard lock(pathLock_);
    device = underlay_;
    net::markOwnTraffic(firewall::kOwnTrafficMark, device);
    reconnecting_ = true;
  }
  servicelog::write("reconnecting through " +
                    (device.empty() ? std::string("the current routes") : device));
}

DataPathFacts HeldTunnel::pathFacts() {
  const std::lock_guard lock(pathLock_);
  return {underlay_, sessionLocal_};
}

void HeldTunnel::followUnderlay(const std::string& device) {
  const std::lock_guard lock(pathLock_);
  if (underlay_.empty() || device.empty() || device == underlay_) return;
  servicelog::write("the network's way out moved from " + underlay_ + " to " + device);
  underlay_ = device;
  // While the tunnel is held, set-ups already leave by the marks: move them along.
  if (reconnecting_) net::markOwnTraffic(firewall::kOwnTrafficMark, device);
}

void HeldTunnel::noteUnderlay(const std::string& device) {
  const std::lock_guard lock(pathLock_);
  if (underlay_.empty()) underlay_ = device;
}

void HeldTunnel::noteSessionLocal(const net::SocketAddress& local) {
  const std::lock_guard lock(pathLock_);
  sessionLocal_ = local;
}

void HeldTunnel::sessionRuns() {
  const std::lock_guard lock(pathLock_);
  reconnecting_ = false;
}

void HeldTunnel::release() {
  // The system takes tens of milliseconds to remove either (the device most): both at once.
  // Neither order leaks: without the rules the routes still lead into the device.
  std::thread rulesGo;
  if (rules_) {
    servicelog::write("leak rules removed");
    rulesGo = std::thread([rules = std::move(rules_)]() mutable { rules.reset(); });
  }
  if (adapter_) servicelog::write("virtual adapter removed");
  adapter_.reset();
  if (rulesGo.joinable()) rulesGo.join();
}

}  // namespace vortane
