#include "service/netwatch/bus_message.h"

#include <cstring>

namespace vortane::netwatch {
namespace {

constexpr std::uint8_t kLittleEndian = 'l', kBigEndian = 'B';
constexpr std::uint8_t kProtocolVersion = 1;
constexpr std::size_t kFixedHeader = 16;  // up to and with the header fields' array length
// The largest message the protocol allows.
constexpr std::size_t kLargestMessage = std::size_t{1} << 27;

enum HeaderField : std::uint8_t {
  kPath = 1,
  kInterface = 2,
  kMember = 3,
  kErrorName = 4,
  kReplySerial = 5,
  kDestination = 6,
  kSender = 7,
  kSignature = 8,
};

std::size_t aligned(std::size_t offset, std::size_t boundary) {
  return (offset + boundary - 1) / boundary * boundary;
}

// Offsets count from the message's first byte, as the protocol aligns them.
class Writer {
 public:
  void byte(std::uint8_t value) { bytes_.push_back(value); }
  void number(std::uint32_t value) {
    align(4);
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 4);
    patch(at, value);
  }
  void string(const std::string& text) {
    number(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
  }
  void signature(const std::string& text) {
    byte(static_cast<std::uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
  }
  void field(HeaderField code, char type, const std::string& text) {
    align(8);
    byte(code);
    signature(std::string(1, type));
    type == 'g' ? signature(text) : string(text);
  }
  void align(std::size_t boundary) { bytes_.resize(aligned(bytes_.size(), boundary), 0); }
  void patch(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size, bool bigEndian, std::size_t at = 0)
      : bytes_(bytes), size_(size), bigEndian_(bigEndian), at_(at) {}

  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  void align(std::size_t boundary) {
    const std::size_t next = aligned(at_, boundary);
    if (next > size_) ok_ = false;
    at_ = ok_ ? next : size_;
  }
  std::uint8_t byte() {
    if (!need(1)) return 0;
    return bytes_[at_++];
  }
  std::uint32_t number() {
    align(4);
    if (!need(4)) return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t part = bytes_[at_ + (bigEndian_ ? 3 - i : i)];
      value |= part << (8 * i);
    }
    at_ += 4;
    return value;
  }
  std::string string() { return text(number()); }
  std::string signature() { return text(byte()); }

 private:
  bool need(std::size_t count) {
    if (ok_ && size_ - at_ >= count) return true;
    ok_ = false;
    return false;
  }
  // `length` bytes and the zero after them.
  std::string text(std::size_t length) {
    if (!ok_ || length >= size_ - at_ || bytes_[at_ + length] != 0) {
      ok_ = false;
      return {};
    }
    std::string value(reinterpret_cast<const char*>(bytes_ + at_), length);
    at_ += length + 1;
    return value;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
  bool bigEndian_;
  std::size_t at_;
  bool ok_ = true;
};

std::string* textField(BusMessage& message, std::uint8_t code) {
  switch (code) {
    case kPath:
      return &message.path;
    case kInterface:
      return &message.interface;
    case kMember:
      return &message.member;
    case kErrorName:
      return &message.errorName;
    case kDestination:
      return &message.destination;
    case kSender:
      return &message.sender;
    default:
      return nullptr;
  }
}

// One header field into `message`; a field of a type that no header field has is malformed.
bool readField(Reader& in, BusMessage& message) {
  in.align(8);
  const std::uint8_t code = in.byte();
  const std::string type = in.signature();
  if (type == "s" || type == "o") {
    std::string value = in.string();
    if (std::string* field = textField(message, code)) *field = std::move(value);
  } else if (type == "g") {
    std::string value = in.signature();
    if (code == kSignature) message.signature = std::move(value);
  } else if (type == "u") {
    const std::uint32_t value = in.number();
    if (code == kReplySerial) message.replySerial = value;
  } else {
    return false;
  }
  return in.ok();
}

}  // namespace

std::vector<std::uint8_t> busMethodCall(std::uint32_t serial, const std::string& destination,
                                        const std::string& path, const std::string& interface,
                                        const std::string& member,
                                        const std::vector<std::string>& arguments) {
  Writer out;
  out.byte(kLittleEndian);
  out.byte(static_cast<std::uint8_t>(BusMessageType::methodCall));
  out.byte(0);
  out.byte(kProtocolVersion);
  out.number(0);  // the body's length, once known
  out.number(serial);
  out.number(0);  // the header fields' length, once known
  out.field(kPath, 'o', path);
  out.field(kDestination, 's', destination);
  out.field(kInterface, 's', interface);
  out.field(kMember, 's', member);
  if (!arguments.empty()) out.field(kSignature, 'g', std::string(arguments.size(), 's'));
  out.patch(12, static_cast<std::uint32_t>(out.size() - kFixedHeader));
  out.align(8);
  const std::size_t bodyStart = out.size();
  for (const std::string& argument : arguments) out.string(argument);
  out.patch(4, static_cast<std::uint32_t>(out.size() - bodyStart));
  return out.take();
}

std::optional<std::size_t> busMessageLength(const std::uint8_t* bytes, std::size_t size) {
  if (size < kFixedHeader) return 0;
  if (bytes[0] != kLittleEndian && bytes[0] != kBigEndian) return std::nullopt;
  if (bytes[3] != kProtocolVersion) return std::nullopt;
  Reader in(bytes, kFixedHeader, bytes[0] == kBigEndian, 4);
  const std::size_t bodyLength = in.number();
  in.number();  // the serial
  const std::size_t fieldsLength = in.number();
  if (bodyLength > kLargestMessage || fieldsLength > kLargestMessage) return std::nullopt;
  const std::size_t total = aligned(kFixedHeader + fieldsLength, 8) + bodyLength;
  if (total > kLargestMessage) return std::nullopt;
  return total;
}

std::optional<BusMessage> parseBusMessage(const std::uint8_t* bytes, std::size_t size) {
  const auto length = busMessageLength(bytes, size);
  if (!length || *length == 0 || *length != size) return std::nullopt;
  BusMessage message;
  message.bigEndian = bytes[0] == kBigEndian;
  const std::uint8_t type = bytes[1];
  if (type < 1 || type > 4) return std::nullopt;
  message.type = static_cast<BusMessageType>(type);
  Reader header(bytes, size, message.bigEndian, 8);
  message.serial = header.number();
  const std::size_t fieldsEnd = kFixedHeader + header.number();
  Reader fields(bytes, fieldsEnd, message.bigEndian, kFixedHeader);
  while (fields.at() < fieldsEnd) {
    if (!readField(fields, message)) return std::nullopt;
  }
  const std::size_t bodyStart = aligned(fieldsEnd, 8);
  message.body.assign(bytes + bodyStart, bytes + size);
  return message;
}

std::optional<bool> busBoolean(const BusMessage& message) {
  if (message.signature != "b") return std::nullopt;
  Reader in(message.body.data(), message.body.size(), message.bigEndian);
  const std::uint32_t value = in.number();
  if (!in.ok() || value > 1) return std::nullopt;
  return value == 1;
}

std::optional<std::vector<std::string>> busStrings(const BusMessage& message) {
  if (message.signature.find_first_not_of('s') != std::string::npos) return std::nullopt;
  Reader in(message.body.data(), message.body.size(), message.bigEndian);
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < message.signature.size(); ++i) strings.push_back(in.string());
  if (!in.ok()) return std::nullopt;
  return strings;
}

}  // namespace vortane::netwatch
