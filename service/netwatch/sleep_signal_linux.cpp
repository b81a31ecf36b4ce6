/*
 * Connects to the system bus, sends the requests logind_ opens with, then feeds it each message
 * received and passes on the sleep states it returns. A null bus_ stands for not listening
 * throughout, whether the connection failed at the start or ended later.
 */
#include "service/netwatch/sleep_signal_linux.h"

#include <poll.h>

#include <string>

#include "common/log/service_log.h"

namespace vortane::netwatch {

SleepSignal::SleepSignal(Handler handler) : handler_(std::move(handler)) {
  std::string error;
  bus_ = SystemBus::connect(&error);
  if (bus_ != nullptr) {
    for (const auto& message : logind_.opening()) {
      if (!bus_->send(message)) {
        error = "the system bus took no request";
        // One request that cannot be sent gives up the whole connection.
        bus_.reset();
        break;
      }
    }
  }
  if (bus_ == nullptr) servicelog::write("sleep and resume are not heard from logind: " + error);
}

short SleepSignal::events() const {
  return bus_ == nullptr ? 0 : POLLIN;
}

void SleepSignal::process() {
  if (bus_ == nullptr) return;
  std::string error;
  const bool open = bus_->receive(&error);
  // Messages read before the bus went away are still handled, so the check of `open` comes after
  // this loop.
  while (auto message = bus_->next()) {
    if (const auto goingToSleep = logind_.take(*message)) handler_(*goingToSleep);
  }
  if (!open) {
    // A bus that went away would keep its descriptor ready for ever.
    servicelog::write("the system bus went away: " + error);
    bus_.reset();
  }
}

}  // namespace vortane::netwatch
