#pragma once

// D-Bus messages as bytes, as far as the sleep watch needs them: method calls with string
// arguments out; any message's header fields and a body of a boolean or of strings in. Incoming
// messages may use either byte order. Nothing here trusts a length it has not checked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vortane::netwatch {

enum class BusMessageType : std::uint8_t {
  methodCall = 1,
  methodReturn = 2,
  error = 3,
  signal = 4,
};

struct BusMessage {
  BusMessageType type = BusMessageType::methodCall;
  bool bigEndian = false;
  std::uint32_t serial = 0;
  std::uint32_t replySerial = 0;
  std::string path;
  std::string interface;
  std::string member;
  std::string errorName;
  std::string destination;
  std::string sender;
  std::string signature;
  std::vector<std::uint8_t> body;
};

// A method call whose arguments are all strings.
std::vector<std::uint8_t> busMethodCall(std::uint32_t serial, const std::string& destination,
                                        const std::string& path, const std::string& interface,
                                        const std::string& member,
                                        const std::vector<std::string>& arguments);

// How long the message that starts `bytes` is in all: 0 while fewer than its first 16 bytes
// are there, nothing when they cannot start a message.
std::optional<std::size_t> busMessageLength(const std::uint8_t* bytes, std::size_t size);

// One whole message of `size` bytes, or nothing when it is malformed.
std::optional<BusMessage> parseBusMessage(const std::uint8_t* bytes, std::size_t size);

// The body as one boolean ("b"), or as strings only ("s", "ss", ...); nothing when the
// signature is another or the body is short.
std::optional<bool> busBoolean(const BusMessage& message);
std::optional<std::vector<std::string>> busStrings(const BusMessage& message);

}  // namespace vortane::netwatch
