#pragma once

// Holds the leak rules in force for as long as it lives. Linux: an nftables table owned by our
// netlink socket. Windows: filters in a dynamic session of the Windows Filtering Platform. Either
// way the rules go with the object, and with the process if it dies.

#include <memory>
#include <string>

#include "common/result/result.h"
#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

// Rules in force; they go when the object goes.
class LeakRules {
 public:
  virtual ~LeakRules() = default;
  // Puts `plan` in force instead, in one step: at no moment are neither or both in force. A
  // refusal (leakProtectionFailed, with the system's words) leaves the old rules in force.
  virtual Status replace(const LeakPlan& plan) = 0;
};

class LeakGuard final : public LeakRules {
 public:
  // The rules in force, or the system's refusal (no nftables, no WFP): either every rule is in
  // force or none is.
  static Result<std::unique_ptr<LeakRules>> install(const LeakPlan& plan);
  Status replace(const LeakPlan& plan) override;
  ~LeakGuard() override;
  LeakGuard(const LeakGuard&) = delete;
  LeakGuard& operator=(const LeakGuard&) = delete;

 private:
  struct State;
  explicit LeakGuard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// What the rules call this program while it reconnects: its executable's path on Windows;
// empty on Linux, where its sockets carry a mark instead.
std::string ownProgramForRules();

// The system's own check for a sign-in page, as the rules can let it pass while reconnecting:
// NetworkManager's control group on Linux (none when it has none); none on Windows, whose
// check runs inside a shared service host that no filter could single out.
ConnectivityCheck connectivityCheckForRules();

}  // namespace vortane::firewall
