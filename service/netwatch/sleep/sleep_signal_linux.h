#pragma once

// logind's PrepareForSleep on the system bus: true before the computer sleeps, false once it
// woke. Only the current owner of logind's name is heard. Without a system bus there is nothing
// to hear, and the sleep backstop is all that is left.

#include <functional>

#include "service/netwatch/bus/bus_name_watch_linux.h"

namespace vortane::netwatch {

class SleepSignal {
 public:
  using Handler = std::function<void(bool goingToSleep)>;

  explicit SleepSignal(Handler handler);

  bool listening() const { return watch_.listening(); }
  // Whether logind's current owner is known, so that its signals are heard.
  bool hearsLogind() const { return watch_.hearsOwner(); }
  int fd() const { return watch_.fd(); }
  short events() const { return watch_.events(); }
  void process() { watch_.process(); }

 private:
  void take(DBusMessage* message);

  Handler handler_;
  BusNameWatch watch_;
};

}  // namespace vortane::netwatch
