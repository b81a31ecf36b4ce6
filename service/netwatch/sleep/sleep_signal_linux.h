#pragma once

// logind's PrepareForSleep on the system bus, through a private libdbus connection: true before
// the computer sleeps, false once it woke. Only the current owner of logind's name is heard: a
// signal with logind's interface from anyone else (any client may send one straight to us) is
// ignored, and the name's owner is followed as it changes. Without a system bus there is nothing
// to hear, and the sleep backstop is all that is left.

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <string>

namespace vortane::netwatch {

class SleepSignal {
 public:
  using Handler = std::function<void(bool goingToSleep)>;

  explicit SleepSignal(Handler handler);

  bool listening() const { return bus_ != nullptr; }
  // Whether logind's current owner is known, so that its signals are heard.
  bool hearsLogind() const { return listening() && !owner_.empty(); }
  // For poll(): the bus's descriptor (-1 when not listening) and what to wait for on it.
  int fd() const;
  short events() const;
  // Handles whatever the bus has for us, without waiting.
  void process();

 private:
  struct Close {
    void operator()(DBusConnection* connection) const;
  };
  using Connection = std::unique_ptr<DBusConnection, Close>;

  // The connection with our matches, and logind's owner asked; a failure's words, or empty.
  std::string open();
  static DBusHandlerResult onMessage(DBusConnection* connection, DBusMessage* message, void* self);
  void take(DBusMessage* message);

  Handler handler_;
  std::string owner_;  // logind's unique name on the bus; empty while nobody owns it
  Connection bus_;
};

}  // namespace vortane::netwatch
