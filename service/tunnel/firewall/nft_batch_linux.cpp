#include "service/tunnel/firewall/nft_batch_linux.h"

#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "service/tunnel/firewall/nfnetlink_writer_linux.h"

namespace vortane::firewall {
namespace {

constexpr int kRawPriority = -300;
// A chain's and a rule's table go in the attribute that names a table's own.
static_assert(int{NFTA_CHAIN_TABLE} == int{NFTA_TABLE_NAME} &&
              int{NFTA_RULE_TABLE} == int{NFTA_TABLE_NAME});

std::uint16_t tablesMessage(int command) {
  return static_cast<std::uint16_t>(NFNL_SUBSYS_NFTABLES << 8 | command);
}

void begin(NfnetlinkWriter& out, int command, std::uint16_t flags) {
  out.beginMessage(tablesMessage(command), static_cast<std::uint16_t>(NLM_F_ACK | flags),
                   NFPROTO_INET);
  out.putString(NFTA_TABLE_NAME, kNftTable);
}

void putTable(NfnetlinkWriter& out, std::uint32_t flags) {
  begin(out, NFT_MSG_NEWTABLE, NLM_F_CREATE);
  out.putBigEndian32(NFTA_TABLE_FLAGS, flags);
  out.endMessage();
}

void deleteTable(NfnetlinkWriter& out) {
  begin(out, NFT_MSG_DELTABLE, 0);
  out.endMessage();
}

void putChain(NfnetlinkWriter& out, const char* name, int hook, int priority, int policy) {
  begin(out, NFT_MSG_NEWCHAIN, NLM_F_CREATE);
  out.putString(NFTA_CHAIN_NAME, name);
  const std::size_t hookNest = out.beginNest(NFTA_CHAIN_HOOK);
  out.putBigEndian32(NFTA_HOOK_HOOKNUM, static_cast<std::uint32_t>(hook));
  out.putBigEndian32(NFTA_HOOK_PRIORITY, static_cast<std::uint32_t>(priority));
  out.endNest(hookNest);
  out.putBigEndian32(NFTA_CHAIN_POLICY, static_cast<std::uint32_t>(policy));
  out.putString(NFTA_CHAIN_TYPE, "filter");
  out.endMessage();
}

// Each expression: its name, then its own attributes in a nest.
template <typename Attributes>
void putExpression(NfnetlinkWriter& out, const char* name, Attributes attributes) {
  const std::size_t element = out.beginNest(NFTA_LIST_ELEM);
  out.putString(NFTA_EXPR_NAME, name);
  const std::size_t data = out.beginNest(NFTA_EXPR_DATA);
  attributes();
  out.endNest(data);
  out.endNest(element);
}

std::uint32_t metaKey(NftField field) {
  switch (field) {
    case NftField::nfproto:
      return NFT_META_NFPROTO;
    case NftField::l4proto:
      return NFT_META_L4PROTO;
    case NftField::mark:
      return NFT_META_MARK;
    case NftField::inputInterface:
      return NFT_META_IIFNAME;
    default:
      return NFT_META_OIFNAME;
  }
}

// The field into register 1, then register 1 compared with the value.
void putMatch(NfnetlinkWriter& out, const NftMatch& match) {
  const bool header =
      match.field == NftField::networkHeader || match.field == NftField::transportHeader;
  if (header) {
    putExpression(out, "payload", [&] {
      out.putBigEndian32(NFTA_PAYLOAD_DREG, NFT_REG_1);
      out.putBigEndian32(NFTA_PAYLOAD_BASE, match.field == NftField::networkHeader
                                                ? NFT_PAYLOAD_NETWORK_HEADER
                                                : NFT_PAYLOAD_TRANSPORT_HEADER);
      out.putBigEndian32(NFTA_PAYLOAD_OFFSET, match.offset);
      out.putBigEndian32(NFTA_PAYLOAD_LEN, static_cast<std::uint32_t>(match.value.size()));
    });
  } else if (match.field == NftField::socketCgroup) {
    putExpression(out, "socket", [&] {
      out.putBigEndian32(NFTA_SOCKET_KEY, NFT_SOCKET_CGROUPV2);
      out.putBigEndian32(NFTA_SOCKET_DREG, NFT_REG_1);
      out.putBigEndian32(NFTA_SOCKET_LEVEL, match.offset);
    });
  } else {
    putExpression(out, "meta", [&] {
      out.putBigEndian32(NFTA_META_DREG, NFT_REG_1);
      out.putBigEndian32(NFTA_META_KEY, metaKey(match.field));
    });
  }
  if (!match.mask.empty()) {
    putExpression(out, "bitwise", [&] {
      out.putBigEndian32(NFTA_BITWISE_SREG, NFT_REG_1);
      out.putBigEndian32(NFTA_BITWISE_DREG, NFT_REG_1);
      out.putBigEndian32(NFTA_BITWISE_LEN, static_cast<std::uint32_t>(match.mask.size()));
      const std::size_t mask = out.beginNest(NFTA_BITWISE_MASK);
      out.putBytes(NFTA_DATA_VALUE, match.mask);
      out.endNest(mask);
      const std::size_t flip = out.beginNest(NFTA_BITWISE_XOR);
      out.putBytes(NFTA_DATA_VALUE, std::vector<std::uint8_t>(match.mask.size(), 0));
      out.endNest(flip);
    });
  }
  putExpression(out, "cmp", [&] {
    out.putBigEndian32(NFTA_CMP_SREG, NFT_REG_1);
    out.putBigEndian32(NFTA_CMP_OP, match.equal ? NFT_CMP_EQ : NFT_CMP_NEQ);
    const std::size_t data = out.beginNest(NFTA_CMP_DATA);
    out.putBytes(NFTA_DATA_VALUE, match.value);
    out.endNest(data);
  });
}

void putRule(NfnetlinkWriter& out, const char* chain, const NftRule& rule) {
  begin(out, NFT_MSG_NEWRULE, NLM_F_CREATE | NLM_F_APPEND);
  out.putString(NFTA_RULE_CHAIN, chain);
  const std::size_t expressions = out.beginNest(NFTA_RULE_EXPRESSIONS);
  for (const NftMatch& match : rule.matches) putMatch(out, match);
  putExpression(out, "immediate", [&] {
    out.putBigEndian32(NFTA_IMMEDIATE_DREG, NFT_REG_VERDICT);
    const std::size_t data = out.beginNest(NFTA_IMMEDIATE_DATA);
    const std::size_t verdict = out.beginNest(NFTA_DATA_VERDICT);
    out.putBigEndian32(NFTA_VERDICT_CODE, rule.verdict == NftVerdict::accept ? NF_ACCEPT : NF_DROP);
    out.endNest(verdict);
    out.endNest(data);
  });
  out.endNest(expressions);
  out.endMessage();
}

template <typename Body>
std::vector<std::uint8_t> batch(Body body) {
  NfnetlinkWriter out;
  out.beginMessage(NFNL_MSG_BATCH_BEGIN, 0, AF_UNSPEC, NFNL_SUBSYS_NFTABLES);
  out.endMessage();
  body(out);
  out.beginMessage(NFNL_MSG_BATCH_END, 0, AF_UNSPEC, NFNL_SUBSYS_NFTABLES);
  out.endMessage();
  return out.bytes();
}

}  // namespace

std::vector<std::uint8_t> nftPutBatch(const NftTable& table, NftStart start) {
  return batch([&](NfnetlinkWriter& out) {
    if (start == NftStart::fresh) putTable(out, 0);
    deleteTable(out);
    putTable(out, NFT_TABLE_F_OWNER);
    putChain(out, "output", NF_INET_LOCAL_OUT, 0, NF_DROP);
    putChain(out, "prerouting", NF_INET_PRE_ROUTING, kRawPriority, NF_ACCEPT);
    for (const NftRule& rule : table.output) putRule(out, "output", rule);
    for (const NftRule& rule : table.prerouting) putRule(out, "prerouting", rule);
  });
}

std::vector<std::uint8_t> nftRemoveBatch() {
  return batch([](NfnetlinkWriter& out) { deleteTable(out); });
}

}  // namespace vortane::firewall
