#include "service/netwatch/logind_sleep.h"

namespace vortane::netwatch {
namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

bool fromBus(const BusMessage& message, const char* member) {
  return message.type == BusMessageType::signal && message.sender == kBus &&
         message.interface == kBus && message.member == member;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> LogindSleep::opening() {
  const std::string sleepMatch = std::string("type='signal',sender='") + kLogind + "',path='" +
                                 kLogindPath + "',interface='" + kLogindManager +
                                 "',member='PrepareForSleep'";
  const std::string ownerMatch = std::string("type='signal',sender='") + kBus + "',interface='" +
                                 kBus + "',member='NameOwnerChanged',arg0='" + kLogind + "'";
  ownerQuestion_ = 4;
  return {busMethodCall(1, kBus, kBusPath, kBus, "Hello", {}),
          busMethodCall(2, kBus, kBusPath, kBus, "AddMatch", {sleepMatch}),
          busMethodCall(3, kBus, kBusPath, kBus, "AddMatch", {ownerMatch}),
          busMethodCall(ownerQuestion_, kBus, kBusPath, kBus, "GetNameOwner", {kLogind})};
}

std::optional<bool> LogindSleep::take(const BusMessage& message) {
  const bool answer =
      message.type == BusMessageType::methodReturn || message.type == BusMessageType::error;
  if (answer && ownerQuestion_ != 0 && message.replySerial == ownerQuestion_ &&
      message.sender == kBus) {
    // An error: nobody owns the name yet; a change will tell when someone does.
    const auto owner = busStrings(message);
    if (message.type == BusMessageType::methodReturn && owner && owner->size() == 1) {
      owner_ = owner->front();
    }
    ownerQuestion_ = 0;
    return std::nullopt;
  }
  if (fromBus(message, "NameOwnerChanged")) {
    const auto names = busStrings(message);
    if (names && names->size() == 3 && (*names)[0] == kLogind) owner_ = (*names)[2];
    return std::nullopt;
  }
  if (message.type != BusMessageType::signal || owner_.empty() || message.sender != owner_ ||
      message.path != kLogindPath || message.interface != kLogindManager ||
      message.member != "PrepareForSleep") {
    return std::nullopt;
  }
  return busBoolean(message);
}

}  // namespace vortane::netwatch
