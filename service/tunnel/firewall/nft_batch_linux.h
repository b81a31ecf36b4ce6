#pragma once

// Our nftables table as netlink batches: each batch is one transaction that the kernel applies
// whole or not at all.

#include <cstdint>
#include <vector>

#include "service/tunnel/firewall/nft_ruleset.h"

namespace vortane::firewall {

enum class NftStart : std::uint8_t {
  // A table of our name may be left by a run whose socket did not own it: it is made first if
  // missing, so that its removal cannot fail.
  fresh,
  // Our own socket holds the table: it is removed and made again.
  replacing,
};

std::vector<std::uint8_t> nftPutBatch(const NftTable& table, NftStart start);
std::vector<std::uint8_t> nftRemoveBatch();

}  // namespace vortane::firewall
