#include "service/netwatch/sleep_signal_linux.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <string>

#include "common/log/service_log.h"

namespace vortane::netwatch {
namespace {

int onPrepareForSleep(sd_bus_message* message, void* context, sd_bus_error* /*error*/) {
  int goingToSleep = 0;
  if (sd_bus_message_read(message, "b", &goingToSleep) < 0) return 0;
  (*static_cast<SleepSignal::Handler*>(context))(goingToSleep != 0);
  return 0;
}

}  // namespace

SleepSignal::SleepSignal(Handler handler) : handler_(std::move(handler)) {
  int result = sd_bus_open_system(&bus_);
  if (result >= 0) {
    result = sd_bus_match_signal(bus_, &slot_, "org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "PrepareForSleep",
                                 onPrepareForSleep, &handler_);
  }
  if (result < 0) {
    servicelog::write(std::string("sleep and resume are not heard from logind: ") +
                      std::strerror(-result));
    slot_ = sd_bus_slot_unref(slot_);
    bus_ = sd_bus_flush_close_unref(bus_);
  }
}

SleepSignal::~SleepSignal() {
  sd_bus_slot_unref(slot_);
  sd_bus_flush_close_unref(bus_);
}

int SleepSignal::fd() const {
  return bus_ == nullptr ? -1 : sd_bus_get_fd(bus_);
}

short SleepSignal::events() const {
  if (bus_ == nullptr) return 0;
  const int wanted = sd_bus_get_events(bus_);
  return static_cast<short>(wanted < 0 ? 0 : wanted);
}

void SleepSignal::process() {
  if (bus_ == nullptr) return;
  int result = 0;
  while ((result = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (result < 0) {
    // A bus that went away would keep its descriptor ready for ever.
    servicelog::write(std::string("the system bus went away: ") + std::strerror(-result));
    slot_ = sd_bus_slot_unref(slot_);
    bus_ = sd_bus_flush_close_unref(bus_);
  }
}

}  // namespace vortane::netwatch
