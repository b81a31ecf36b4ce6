#pragma once

// This computer's tunnel facilities as a test wants them: adapters that live in memory and leak
// rules that are only counted, each refused on demand, and a count of what is still alive.

#include <atomic>
#include <memory>

#include "service/tunnel/session/tunnel_system.h"
#include "tests/support/memory_device.h"

namespace vortane::testing_tunnel {

class FakeTunnelSystem final : public TunnelSystem {
 public:
  Result<std::unique_ptr<Adapter>> createAdapter(const AdapterAddresses& /*addresses*/) override {
    ++adaptersMade;
    if (refuseAdapter) return failure(ServiceErrorCode::adapterFailed, "refused by the test");
    return std::unique_ptr<Adapter>(new CountedAdapter(adaptersAlive));
  }
  Result<std::unique_ptr<firewall::LeakRules>> installLeakRules(
      const firewall::LeakPlan& plan) override {
    lastPlan = plan;
    if (refuseRules) return failure(ServiceErrorCode::leakProtectionFailed, "refused by the test");
    return std::unique_ptr<firewall::LeakRules>(new CountedRules(rulesAlive, *this));
  }

  bool refuseAdapter = false;
  bool refuseRules = false;
  std::atomic<int> adaptersMade{0};
  std::atomic<int> adaptersAlive{0};
  std::atomic<int> rulesAlive{0};
  firewall::LeakPlan lastPlan;

 private:
  class CountedAdapter final : public Adapter {
   public:
    explicit CountedAdapter(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~CountedAdapter() override { --alive_; }
    int read(std::uint8_t* buffer, int capacity) override { return device_.read(buffer, capacity); }
    int write(const std::uint8_t* data, int length) override { return device_.write(data, length); }
    bool wait(int milliseconds) override { return device_.wait(milliseconds); }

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
      system_.lastPlan = plan;
      return {};
    }

   private:
    std::atomic<int>& alive_;
    FakeTunnelSystem& system_;
  };
};

}  // namespace vortane::testing_tunnel
