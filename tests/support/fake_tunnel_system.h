#pragma once

// This computer's tunnel facilities as a test wants them: adapters that live in memory, leak
// rules that are only counted, a random source that can be made to fail, each refused on
// demand, a count of what is still alive, and a memory of peers that lives in memory.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "service/tunnel/session/tunnel_system.h"
#include "tests/support/failing_random.h"
#include "tests/support/memory_device.h"

namespace vortane::testing_tunnel {

class RememberedPeers final : public PeerMemory {
 public:
  bool remembers(const std::string& name) override {
    const std::lock_guard guard(lock_);
    return names_.count(name) != 0;
  }
  bool remember(const std::string& name) override {
    const std::lock_guard guard(lock_);
    names_.insert(name);
    return true;
  }

 private:
  std::mutex lock_;
  std::set<std::string> names_;
};

class FakeTunnelSystem final : public TunnelSystem {
 public:
  Result<std::unique_ptr<Adapter>> createAdapter(const AdapterAddresses& /*addresses*/) override {
    ++adaptersMade;
    if (refuseAdapter) return failure(ServiceErrorCode::adapterFailed, "refused by the test");
    auto adapter = std::make_unique<CountedAdapter>(adaptersAlive);
    lastAdapter = &adapter->device();
    return std::unique_ptr<Adapter>(std::move(adapter));
  }
  Result<std::unique_ptr<firewall::LeakRules>> installLeakRules(
      const firewall::LeakPlan& plan) override {
    lastPlan = plan;
    if (refuseRules) return failure(ServiceErrorCode::leakProtectionFailed, "refused by the test");
    return std::unique_ptr<firewall::LeakRules>(new CountedRules(rulesAlive, *this));
  }
  RandomSource& random() override { return randomSource; }
  std::vector<netinfo::AttachedNetwork> attachedNetworks() override { return attached; }
  PeerMemory& peers() override { return peerMemory; }

  bool refuseAdapter = false;
  bool refuseRules = false;
  std::atomic<int> adaptersMade{0};
  std::atomic<int> adaptersAlive{0};
  std::atomic<int> rulesAlive{0};
  firewall::LeakPlan lastPlan;
  std::vector<netinfo::AttachedNetwork> attached;
  testing_random::FailingRandom randomSource;
  RememberedPeers peerMemory;
  // The system's side of the adapter made last (valid while it lives).
  testing_device::MemoryDevice* lastAdapter = nullptr;

 private:
  class CountedAdapter final : public Adapter {
   public:
    explicit CountedAdapter(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~CountedAdapter() override { --alive_; }
    int read(std::uint8_t* buffer, int capacity) override { return device_.read(buffer, capacity); }
    int write(const std::uint8_t* data, int length) override { return device_.write(data, length); }
    std::intptr_t readHandle() const override { return device_.readHandle(); }
    testing_device::MemoryDevice& device() { return device_; }

   private:
    std::atomic<int>& alive_;
    testing_device::MemoryDevice device_;
  };

  class CountedRules final : public firewall::LeakRules {
   public:
    CountedRules(std::atomic<int>& alive, FakeTunnelSystem& system)
        : alive_(alive), system_(system) {
      ++alive_;
    }
    ~CountedRules() override { --alive_; }
    Status replace(const firewall::LeakPlan& plan) override {
      if (system_.refuseRules) return failure(ServiceErrorCode::leakProtectionFailed, "refused");
      system_.lastPlan = plan;
      return {};
    }

   private:
    std::atomic<int>& alive_;
    FakeTunnelSystem& system_;
  };
};

}  // namespace vortane::testing_tunnel
