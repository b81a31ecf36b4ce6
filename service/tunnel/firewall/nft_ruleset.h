#pragma once

// The leak plan as an nftables ruleset: a table of our own ("inet vortane") whose output chain
// drops everything the plan does not allow. The table is owned by the netlink socket that makes
// it, so it goes when that socket (and so the service) goes, however the service ends.

#include <string>

#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

inline constexpr const char* kNftTable = "vortane";

// Commands that remove a table left by an earlier run, then make ours.
std::string nftRuleset(const LeakPlan& plan);
// Commands that put `plan` in place of the table that our own socket holds, in one batch.
std::string nftReplacement(const LeakPlan& plan);

}  // namespace vortane::firewall
