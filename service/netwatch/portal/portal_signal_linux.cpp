/*
 * Keeps a Portal value in step with NetworkManager's Connectivity property and calls the handler
 * when that value changes. The number arrives either as the answer to a Get, sent at construction
 * and when an owner appears, or inside a PropertiesChanged signal. Both ways go through readUint32
 * and portalOf and end in tell, which holds the last value and drops repeats. When the name loses
 * its owner the value goes back to unknown.
 */
#include "service/netwatch/portal/portal_signal_linux.h"

#include <cstring>
#include <string>

#include "common/log/service_log.h"

namespace vortane::netwatch {
namespace {

constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kConnectivity = "Connectivity";
// NetworkManager's connectivity states: 0 unknown (no check), 2 a sign-in page.
constexpr std::uint32_t kUnknown = 0;
constexpr std::uint32_t kPortal = 2;

// The first argument of PropertiesChanged is the interface whose properties changed, so arg0
// leaves out changes to other interfaces on the same path.
std::string changesMatch() {
  return std::string("type='signal',sender='") + kManager + "',path='" + kManagerPath +
         "',interface='" + kProperties + "',member='PropertiesChanged',arg0='" + kManager + "'";
}

// States other than 0 and 2 all give none: 1, 3 and 4 alike say that no sign-in page is in the
// way.
Portal portalOf(std::uint32_t connectivity) {
  if (connectivity == kUnknown) return Portal::unknown;
  return connectivity == kPortal ? Portal::signInRequired : Portal::none;
}

// A variant holding a 32-bit number (NetworkManager says uint32; some stand-ins say int32), as
// the iterator stands on it.
bool readUint32(DBusMessageIter* variant, std::uint32_t* value) {
  if (dbus_message_iter_get_arg_type(variant) != DBUS_TYPE_VARIANT) return false;
  DBusMessageIter inside;
  dbus_message_iter_recurse(variant, &inside);
  const int type = dbus_message_iter_get_arg_type(&inside);
  // get_basic copies the raw value without converting it, so the type has to be known first. Both
  // accepted types are four bytes wide and fit the same variable.
  if (type != DBUS_TYPE_UINT32 && type != DBUS_TYPE_INT32) return false;
  dbus_uint32_t number = 0;
  dbus_message_iter_get_basic(&inside, &number);
  *value = number;
  return true;
}

// The Connectivity in a PropertiesChanged's changed properties (a{sv} after the interface).
bool connectivityIn(DBusMessage* message, std::uint32_t* value) {
  DBusMessageIter arguments;
  // The second step moves past the interface name to the array of changed properties.
  if (!dbus_message_iter_init(message, &arguments) || !dbus_message_iter_next(&arguments) ||
      dbus_message_iter_get_arg_type(&arguments) != DBUS_TYPE_ARRAY) {
    return false;
  }
  DBusMessageIter entries;
  dbus_message_iter_recurse(&arguments, &entries);
  // Past the last entry the iterator reports an invalid type, which ends the loop.
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    if (key == nullptr || std::strcmp(key, kConnectivity) != 0) continue;
    return dbus_message_iter_next(&entry) && readUint32(&entry, value);
  }
  return false;
}

}  // namespace

// watch_ is declared last, so the other members are already set if a callback comes while it is
// being made. The handler can be called before this constructor returns.
PortalSignal::PortalSignal(Handler handler)
    : handler_(std::move(handler)),
      watch_(
          kManager, changesMatch(), [this](DBusMessage* message) { take(message); },
          [this](bool owned) { onOwner(owned); }) {
  ready_ = true;
  if (!watch_.listening()) {
    servicelog::write("sign-in pages are not heard of from NetworkManager: " + watch_.trouble());
    return;
  }
  askAgain();
}

void PortalSignal::onOwner(bool owned) {
  if (!owned) {
    tell(Portal::unknown);
    return;
  }
  // A NetworkManager that (re)started: its word is asked for once the watch exists.
  if (ready_) askAgain();
}

void PortalSignal::askAgain() {
  DBusMessage* answer =
      watch_.ask(kManagerPath, kProperties, "Get", {kManager, kConnectivity});
  // Without an answer the last known value stays.
  if (answer == nullptr) return;
  DBusMessageIter arguments;
  std::uint32_t connectivity = kUnknown;
  if (dbus_message_iter_init(answer, &arguments) && readUint32(&arguments, &connectivity)) {
    tell(portalOf(connectivity));
  }
  dbus_message_unref(answer);
}

void PortalSignal::take(DBusMessage* message) {
  std::uint32_t connectivity = kUnknown;
  if (dbus_message_is_signal(message, kProperties, "PropertiesChanged") &&
      connectivityIn(message, &connectivity)) {
    tell(portalOf(connectivity));
  }
}

void PortalSignal::tell(Portal portal) {
  // portal_ starts as unknown, so a first unknown is not passed on.
  if (portal == portal_) return;
  // Stored before the call, so now() already gives the new value inside the handler.
  portal_ = portal;
  handler_(portal);
}

}  // namespace vortane::netwatch
