#pragma once

// Builds a batch of netfilter netlink messages, each with its attributes and nests, in the
// kernel's layout: headers and attributes aligned to 4 bytes, numbers in network order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vortane::firewall {

class NfnetlinkWriter {
 public:
  // `type` is the whole message type (subsystem and command); `family` and `resourceId` fill
  // the netfilter header that follows the netlink one.
  void beginMessage(std::uint16_t type, std::uint16_t flags, std::uint8_t family,
                    std::uint16_t resourceId = 0);
  void endMessage();

  void putString(std::uint16_t type, const std::string& text);  // with its terminating zero
  void putBytes(std::uint16_t type, const std::vector<std::uint8_t>& bytes);
  void putBigEndian32(std::uint16_t type, std::uint32_t value);
  // Returns where the nest starts, for endNest.
  std::size_t beginNest(std::uint16_t type);
  void endNest(std::size_t start);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::size_t putAttribute(std::uint16_t type, const void* data, std::size_t size);
  void align();

  std::vector<std::uint8_t> bytes_;
  std::size_t messageStart_ = 0;
  std::uint32_t sequence_ = 0;
};

}  // namespace vortane::firewall
