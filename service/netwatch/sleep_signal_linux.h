#pragma once

// logind's PrepareForSleep on the system bus: true before the computer sleeps, false once it
// woke. Only the current owner of logind's name is heard. Without a system bus there is nothing
// to hear, and the sleep backstop is all that is left.

#include <functional>
#include <memory>

#include "service/netwatch/logind_sleep.h"
#include "service/netwatch/system_bus_linux.h"

namespace vortane::netwatch {

class SleepSignal {
 public:
  using Handler = std::function<void(bool goingToSleep)>;

  explicit SleepSignal(Handler handler);

  bool listening() const { return bus_ != nullptr; }
  // Whether logind's current owner is known, so that its signals are heard.
  bool hearsLogind() const { return listening() && !logind_.logindOwner().empty(); }
  // For poll(): the bus's descriptor (-1 when not listening) and what to wait for on it.
  int fd() const { return bus_ == nullptr ? -1 : bus_->fd(); }
  short events() const;
  // Handles whatever the bus has for us.
  void process();

 private:
  Handler handler_;
  LogindSleep logind_;
  std::unique_ptr<SystemBus> bus_;
};

}  // namespace vortane::netwatch
