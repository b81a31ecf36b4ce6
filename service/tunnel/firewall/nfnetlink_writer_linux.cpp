#include "service/tunnel/firewall/nfnetlink_writer_linux.h"

#include <arpa/inet.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>

#include <cstring>

namespace vortane::firewall {

void NfnetlinkWriter::align() {
  bytes_.resize(NLMSG_ALIGN(bytes_.size()), 0);
}

void NfnetlinkWriter::beginMessage(std::uint16_t type, std::uint16_t flags, std::uint8_t family,
                                   std::uint16_t resourceId) {
  align();
  messageStart_ = bytes_.size();
  nlmsghdr header{};
  header.nlmsg_type = type;
  header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  header.nlmsg_seq = ++sequence_;
  nfgenmsg netfilter{};
  netfilter.nfgen_family = family;
  netfilter.version = NFNETLINK_V0;
  netfilter.res_id = htons(resourceId);
  bytes_.resize(messageStart_ + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(netfilter)), 0);
  std::memcpy(bytes_.data() + messageStart_, &header, sizeof(header));
  std::memcpy(bytes_.data() + messageStart_ + NLMSG_HDRLEN, &netfilter, sizeof(netfilter));
}

void NfnetlinkWriter::endMessage() {
  align();
  const auto length = static_cast<std::uint32_t>(bytes_.size() - messageStart_);
  std::memcpy(bytes_.data() + messageStart_ + offsetof(nlmsghdr, nlmsg_len), &length,
              sizeof(length));
}

std::size_t NfnetlinkWriter::putAttribute(std::uint16_t type, const void* data, std::size_t size) {
  align();
  const std::size_t start = bytes_.size();
  nlattr attribute{};
  attribute.nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + size);
  attribute.nla_type = type;
  bytes_.resize(start + NLA_HDRLEN + size, 0);
  std::memcpy(bytes_.data() + start, &attribute, sizeof(attribute));
  if (size != 0) std::memcpy(bytes_.data() + start + NLA_HDRLEN, data, size);
  return start;
}

void NfnetlinkWriter::putString(std::uint16_t type, const std::string& text) {
  putAttribute(type, text.c_str(), text.size() + 1);
}

void NfnetlinkWriter::putBytes(std::uint16_t type, const std::vector<std::uint8_t>& bytes) {
  putAttribute(type, bytes.data(), bytes.size());
}

void NfnetlinkWriter::putBigEndian32(std::uint16_t type, std::uint32_t value) {
  const std::uint32_t network = htonl(value);
  putAttribute(type, &network, sizeof(network));
}

std::size_t NfnetlinkWriter::beginNest(std::uint16_t type) {
  return putAttribute(static_cast<std::uint16_t>(type | NLA_F_NESTED), nullptr, 0);
}

void NfnetlinkWriter::endNest(std::size_t start) {
  align();
  const auto length = static_cast<std::uint16_t>(bytes_.size() - start);
  std::memcpy(bytes_.data() + start + offsetof(nlattr, nla_len), &length, sizeof(length));
}

}  // namespace vortane::firewall
