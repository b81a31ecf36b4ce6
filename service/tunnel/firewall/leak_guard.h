#pragma once

// Holds the leak rules in force for as long as it lives. Linux: an nftables table owned by our
// netlink socket. Windows: filters in a dynamic session of the Windows Filtering Platform. Either
// way the rules go with the object, and with the process if it dies.

#include <memory>
#include <string>

#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

class LeakGuard {
 public:
  // The rules in force, or null when the system refused them (no nftables, no WFP), with the
  // system's own words in `error`. Either every rule is in force or none is.
  static std::unique_ptr<LeakGuard> install(const LeakPlan& plan, std::string* error);
  // Puts `plan` in force instead, in one step: at no moment are neither or both in force. False
  // (the old rules still in force) when the system refused, with its words in `error`.
  bool replace(const LeakPlan& plan, std::string* error);
  ~LeakGuard();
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

}  // namespace vortane::firewall
