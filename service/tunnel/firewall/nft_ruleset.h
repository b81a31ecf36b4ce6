#pragma once

// The leak plan as nftables rules: a table of our own ("inet vortane") whose output chain drops
// everything the plan does not allow. Each rule is a list of matches, a field compared with a
// value, in the shape the nft tool itself writes, so that `nft list` shows it plainly. The table
// is owned by the netlink socket that makes it, so it goes when that socket (and so the service)
// goes, however the service ends.

#include <cstdint>
#include <utility>
#include <vector>

#include "service/tunnel/firewall/leak_plan.h"

namespace vortane::firewall {

inline constexpr const char* kNftTable = "vortane";

enum class NftField : std::uint8_t {
  nfproto,          // 1 byte: 2 for IPv4, 10 for IPv6
  l4proto,          // 1 byte
  mark,             // 4 bytes, host order
  inputInterface,   // 16 bytes, the name padded with zeros
  outputInterface,  // 16 bytes
  networkHeader,    // bytes at `offset` of the IP header
  transportHeader,  // bytes at `offset` of the TCP, UDP or ICMPv6 header
  socketCgroup,     // 8 bytes, host order: the socket's control group at level `offset`
};

struct NftMatch {
  NftMatch(NftField matched, std::uint8_t at, bool same, std::vector<std::uint8_t> bytes,
           std::vector<std::uint8_t> masked = {})
      : field(matched), offset(at), equal(same), value(std::move(bytes)), mask(std::move(masked)) {}

  NftField field;
  std::uint8_t offset = 0;  // header fields only
  bool equal = true;        // false: the rule applies when the field differs
  std::vector<std::uint8_t> value;
  // When set, the field is masked with it first (an address prefix); as long as `value`.
  std::vector<std::uint8_t> mask;
};

enum class NftVerdict : std::uint8_t { accept, drop };

struct NftRule {
  std::vector<NftMatch> matches;
  NftVerdict verdict = NftVerdict::accept;
};

struct NftTable {
  std::vector<NftRule> output;      // hook output, priority 0, policy drop
  std::vector<NftRule> prerouting;  // hook prerouting, priority raw, policy accept
};

NftTable nftTable(const LeakPlan& plan);

}  // namespace vortane::firewall
