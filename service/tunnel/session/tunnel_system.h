#pragma once

// What a set-up asks of this computer: a virtual adapter, leak rules, fresh random bytes, the
// networks it is attached to and the user's memory of peers that spoke the protected exchange. The
// run hands in the real ones; tests hand in stand-ins that fail where a test needs it.

#include <memory>
#include <vector>

#include "common/netinfo/local_networks.h"

#include "common/result/result.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/random_source.h"
#include "service/tunnel/exchange/peer_memory.h"
#include "service/tunnel/firewall/leak_guard.h"

namespace vortane {

class TunnelSystem {
 public:
  virtual ~TunnelSystem() = default;
  virtual Result<std::unique_ptr<Adapter>> createAdapter(const AdapterAddresses& addresses) = 0;
  virtual Result<std::unique_ptr<firewall::LeakRules>> installLeakRules(
      const firewall::LeakPlan& plan) = 0;
  virtual RandomSource& random() = 0;
  virtual std::vector<netinfo::AttachedNetwork> attachedNetworks() = 0;
  virtual PeerMemory& peers() = 0;
};

// The adapter library the run bound, and the system's firewall.
class SystemTunnel final : public TunnelSystem {
 public:
  explicit SystemTunnel(AdapterLibrary& library) : library_(library) {}
  Result<std::unique_ptr<Adapter>> createAdapter(const AdapterAddresses& addresses) override {
    return library_.create(addresses);
  }
  Result<std::unique_ptr<firewall::LeakRules>> installLeakRules(
      const firewall::LeakPlan& plan) override {
    return firewall::LeakGuard::install(plan);
  }
  RandomSource& random() override { return random_; }
  std::vector<netinfo::AttachedNetwork> attachedNetworks() override {
    return netinfo::attachedNetworks();
  }
  PeerMemory& peers() override { return *peers_; }

 private:
  AdapterLibrary& library_;
  SystemRandom random_;
  std::unique_ptr<PeerMemory> peers_ = userPeerMemory();
};

}  // namespace vortane
