/*
 * Passes logind's notices of sleep and wake to the handler, using a BusNameWatch for the bus work.
 * The watch hands messages to take, which checks them and reads their one boolean.
 */
#include "service/netwatch/sleep/sleep_signal_linux.h"

#include <string>

#include "common/log/service_log.h"

namespace vortane::netwatch {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

std::string sleepMatch() {
  return std::string("type='signal',sender='") + kLogind + "',path='" + kLogindPath +
         "',interface='" + kLogindManager + "',member='PrepareForSleep'";
}

}  // namespace

// The owner callback does nothing, since there is no property to ask a new owner for. Failing to
// listen is only logged, and the object stays usable.
SleepSignal::SleepSignal(Handler handler)
    : handler_(std::move(handler)),
      watch_(
          kLogind, sleepMatch(), [this](DBusMessage* message) { take(message); },
          [](bool) {}) {
  if (!watch_.listening()) {
    servicelog::write("sleep and resume are not heard from logind: " + watch_.trouble());
  }
}

void SleepSignal::take(DBusMessage* message) {
  if (!dbus_message_is_signal(message, kLogindManager, "PrepareForSleep") ||
      !dbus_message_has_path(message, kLogindPath)) {
    return;
  }
  dbus_bool_t goingToSleep = FALSE;
  // A message whose first argument is not a boolean fails here and is dropped without calling the
  // handler.
  if (dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &goingToSleep,
                            DBUS_TYPE_INVALID)) {
    handler_(goingToSleep != FALSE);
  }
}

}  // namespace vortane::netwatch
