// D-Bus messages as bytes: our calls read back whole, a signal in the other byte order, every
// cut or spoilt message refused; and which messages the sleep watch hears.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/netwatch/bus_message.h"
#include "service/netwatch/logind_sleep.h"

namespace vortane::netwatch {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<BusMessage> parse(const Bytes& bytes) {
  return parseBusMessage(bytes.data(), bytes.size());
}

// logind's PrepareForSleep(true) as a big-endian sender writes it, from ":1.7".
Bytes bigEndianSleepSignal() {
  // The fixed 16 bytes: 'B' for big-endian, type 4 for a signal, no flags, version 1, then body
  // length 4, serial 9 and the length of the header fields, left at 0 until they are written.
  Bytes m = {'B', 4, 0, 1, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0, 0};
  // Appends one header field, starting on a multiple of 8. The path, the first one, starts at 16
  // and takes 4 + 4 + 23 + 1 = 32 bytes, so the next starts at 48.
  auto text = [&](std::uint8_t code, char type, const std::string& value) {
    while (m.size() % 8 != 0) m.push_back(0);
    m.insert(m.end(), {code, 1, static_cast<std::uint8_t>(type), 0});
    // A signature's length is a single byte, other strings have four with the high byte first. One
    // byte is filled either way, so a value must stay under 256 characters.
    if (type == 'g') {
      m.push_back(static_cast<std::uint8_t>(value.size()));
    } else {
      m.insert(m.end(), {0, 0, 0, static_cast<std::uint8_t>(value.size())});
    }
    m.insert(m.end(), value.begin(), value.end());
    m.push_back(0);
  };
  text(1, 'o', "/org/freedesktop/login1");
  text(2, 's', "org.freedesktop.login1.Manager");
  text(3, 's', "PrepareForSleep");
  text(7, 's', ":1.7");
  text(8, 'g', "b");
  // The fields end at 135, which makes their length 119. It is taken before the padding below,
  // because the protocol leaves that padding out of the count.
  m[15] = static_cast<std::uint8_t>(m.size() - 16);
  while (m.size() % 8 != 0) m.push_back(0);
  m.insert(m.end(), {0, 0, 0, 1});
  return m;
}

TEST(BusMessage, OurCallsReadBackWhole) {
  const Bytes call = busMethodCall(7, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "AddMatch", {"type='signal'", "x"});
  EXPECT_EQ(busMessageLength(call.data(), call.size()), call.size());
  const auto message = parse(call);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->type, BusMessageType::methodCall);
  EXPECT_EQ(message->serial, 7u);
  EXPECT_EQ(message->destination, "org.freedesktop.DBus");
  EXPECT_EQ(message->path, "/org/freedesktop/DBus");
  EXPECT_EQ(message->interface, "org.freedesktop.DBus");
  EXPECT_EQ(message->member, "AddMatch");
  EXPECT_EQ(message->signature, "ss");
  EXPECT_EQ(busStrings(*message), (std::vector<std::string>{"type='signal'", "x"}));
  // Without arguments: no signature and an empty body.
  const auto hello = parse(busMethodCall(1, "a.b", "/", "a.b", "Hello", {}));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->signature, "");
  EXPECT_TRUE(hello->body.empty());
}

TEST(BusMessage, EitherByteOrderIsRead) {
  const auto message = parse(bigEndianSleepSignal());
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->bigEndian);
  EXPECT_EQ(message->type, BusMessageType::signal);
  EXPECT_EQ(message->serial, 9u);
  EXPECT_EQ(message->sender, ":1.7");
  EXPECT_EQ(message->member, "PrepareForSleep");
  // Read low byte first, the body 0, 0, 0, 1 would be 16777216 and no boolean, so the sender's
  // byte order has to reach the body too.
  EXPECT_EQ(busBoolean(*message), true);
  EXPECT_EQ(busStrings(*message), std::nullopt);
}

TEST(BusMessage, CutOrSpoiltMessagesAreRefused) {
  const Bytes good = bigEndianSleepSignal();
  // Every cut: its length is not known yet, or the cut message does not parse.
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    const auto length = busMessageLength(good.data(), size);
    // Zero asks for more bytes, while nullopt is a refusal. With 16 bytes the lengths can be read,
    // so a cut at 16 or at 139 already gives the full 140.
    EXPECT_EQ(length, size < 16 ? std::optional<std::size_t>(0) : good.size());
    EXPECT_FALSE(parseBusMessage(good.data(), size));
  }
  const struct {
    const char* name;
    // Offsets are worked out from the path field at 16: its type letter is at 18, the low byte of
    // its length at 23, its text starts at 24 and its ending zero is at 24 + 23 = 47.
    std::size_t at;
    std::uint8_t value;
  } spoilt[] = {
      {"byte order", 0, 'x'},          {"protocol version", 3, 2},
      {"message type", 1, 9},          {"a string's ending zero", 16 + 8 + 23, 'x'},
      {"a field's type", 16 + 2, 'v'}, {"a string longer than the fields", 16 + 4 + 3, 200},
  };
  for (const auto& s : spoilt) {
    SCOPED_TRACE(s.name);
    Bytes bytes = good;
    bytes[s.at] = s.value;
    EXPECT_FALSE(parse(bytes));
  }
  // A boolean is 0 or 1 and nothing else.
  Bytes notBoolean = good;
  // The last byte is the low one of the boolean. The layout is intact, so the message parses and
  // it is busBoolean that refuses the value.
  notBoolean.back() = 2;
  const auto read = parse(notBoolean);
  ASSERT_TRUE(read);
  EXPECT_EQ(busBoolean(*read), std::nullopt);
  // Lengths beyond what the protocol allows are refused before anything is waited for.
  Bytes huge = good;
  // This is the top byte of the body length, which becomes 0x7f000004, about 2 GB against the
  // protocol's limit of 128 MiB.
  huge[4] = 0x7f;
  EXPECT_EQ(busMessageLength(huge.data(), huge.size()), std::nullopt);
}

// A message from the bus or from a peer, as the bus daemon delivers it.
BusMessage message(BusMessageType type, const std::string& sender, const std::string& member,
                   const std::string& signature, const Bytes& body) {
  BusMessage m;
  m.type = type;
  m.sender = sender;
  m.member = member;
  m.signature = signature;
  m.body = body;
  // The bus daemon sends under its own name, peers under unique names such as ":1.5". bigEndian
  // keeps its default, so the bodies passed in are written low byte first.
  if (sender == "org.freedesktop.DBus") {
    m.path = "/org/freedesktop/DBus";
    m.interface = "org.freedesktop.DBus";
  } else {
    m.path = "/org/freedesktop/login1";
    m.interface = "org.freedesktop.login1.Manager";
  }
  return m;
}

// Lays out a little-endian body in which each length starts on a multiple of 4: ":1.5" takes 4 + 4
// + 1 = 9 bytes, so a second string would start at 12.
Bytes strings(const std::vector<std::string>& values) {
  Bytes out;
  for (const std::string& value : values) {
    while (out.size() % 4 != 0) out.push_back(0);
    const auto size = static_cast<std::uint32_t>(value.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(size), 0, 0, 0});
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
  }
  return out;
}

TEST(LogindSleep, OnlyLogindsOwnerIsHeard) {
  constexpr auto kSignal = BusMessageType::signal;
  const Bytes sleeping = {1, 0, 0, 0}, woke = {0, 0, 0, 0};
  const BusMessage fromLogind = message(kSignal, ":1.5", "PrepareForSleep", "b", sleeping);
  const BusMessage fromOther = message(kSignal, ":1.9", "PrepareForSleep", "b", sleeping);
  BusMessage ownerAnswer =
      message(BusMessageType::methodReturn, "org.freedesktop.DBus", "", "s", strings({":1.5"}));
  // An answer is matched to its call by this serial: opening() gives four messages, and
  // GetNameOwner is the last of them.
  ownerAnswer.replySerial = 4;
  BusMessage noOwner =
      message(BusMessageType::error, "org.freedesktop.DBus", "", "s", strings({"no owner"}));
  noOwner.replySerial = 4;
  // The three strings are the name, its old owner and its new one; an empty new owner means that
  // nobody holds the name any more.
  auto ownerChange = [&](const std::string& sender, const std::string& to) {
    return message(kSignal, sender, "NameOwnerChanged", "sss",
                   strings({"org.freedesktop.login1", ":1.5", to}));
  };
  BusMessage wrongPath = fromLogind;
  wrongPath.path = "/org/freedesktop/login1/session/1";

  const struct {
    const char* name;
    std::vector<BusMessage> messages;
    // The values take() gave, in order. A signal that comes before the owner is known is dropped,
    // not kept until the answer arrives.
    std::vector<bool> heard;
  } cases[] = {
      {"logind's owner, asleep then awake",
       {ownerAnswer, fromLogind, message(kSignal, ":1.5", "PrepareForSleep", "b", woke)},
       {true, false}},
      {"anyone else", {ownerAnswer, fromOther}, {}},
      {"before the owner is known", {fromLogind, ownerAnswer}, {}},
      {"nobody owns the name", {noOwner, fromLogind}, {}},
      {"another path of logind's", {ownerAnswer, wrongPath}, {}},
      {"a new owner",
       {ownerAnswer, ownerChange("org.freedesktop.DBus", ":1.9"), fromLogind, fromOther},
       {true}},
      {"an owner change told by someone else",
       {ownerAnswer, ownerChange(":1.9", ":1.9"), fromOther, fromLogind},
       {true}},
      {"the owner gone", {ownerAnswer, ownerChange("org.freedesktop.DBus", ""), fromLogind}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogindSleep logind;
    const auto opening = logind.opening();
    ASSERT_EQ(opening.size(), 4u);
    EXPECT_EQ(parse(opening.back())->member, "GetNameOwner");
    std::vector<bool> heard;
    for (const BusMessage& m : c.messages) {
      // The condition asks whether take() gave a value, not whether that value is true: a waking
      // gives false and must be recorded as well.
      if (const auto asleep = logind.take(m)) heard.push_back(*asleep);
    }
    EXPECT_EQ(heard, c.heard);
  }
}

}  // namespace
}  // namespace vortane::netwatch
