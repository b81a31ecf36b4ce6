#pragma once

// This computer's tunnel facilities as a test wants them: adapters that live in memory, leak
// rules that are only counted and a random source that can be made to fail, each refused on
// demand, and a count of what is still alive.

#include <atomic>
#include <memory>

#include "service/tunnel/session/tunnel_system.h"
#include "tests/support/failing_random.h"
#include "tests/support/memory_device.h"

namespace vortane::testing_tunnel {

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

  bool refuseAdapter = false;
  bool refuseRules = false;
  std::atomic<int> adaptersMade{0};
  std::atomic<int> adaptersAlive{0};
  std::atomic<int> rulesAlive{0};
  firewall::LeakPlan lastPlan;
  std::vector<netinfo::AttachedNetwork> attached;
  testing_random::FailingRandom randomSource;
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
