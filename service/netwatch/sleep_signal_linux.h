#pragma once

// logind's PrepareForSleep on the system bus: true before the computer sleeps, false once it
// woke. Only logind's own name is heard (the bus daemon checks who owns it). Without a system
// bus there is nothing to hear, and the sleep backstop is all that is left.

#include <chrono>
#include <functional>
#include <memory>

struct sd_bus;
struct sd_bus_slot;

namespace vortane::netwatch {

class SleepSignal {
 public:
  using Handler = std::function<void(bool goingToSleep)>;

  explicit SleepSignal(Handler handler);
  ~SleepSignal();
  SleepSignal(const SleepSignal&) = delete;
  SleepSignal& operator=(const SleepSignal&) = delete;

  bool listening() const { return bus_ != nullptr; }
  // For poll(): the bus's descriptor (-1 when not listening) and what to wait for on it.
  int fd() const;
  short events() const;
  // Handles whatever the bus has for us; call before each wait, since the library may already
  // have read a message that its descriptor will not announce again.
  void process();

 private:
  Handler handler_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
};

}  // namespace vortane::netwatch
