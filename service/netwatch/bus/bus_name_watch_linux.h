#pragma once

// What one well-known name's current owner says on the system bus, heard through a private
// libdbus connection: the owner is asked for at the start and followed as it changes, and only
// messages from that owner that match the given rule are handed on. A message with the same
// interface from anyone else (any client may send one straight to us) is never heard. Without
// a system bus there is nothing to hear.

#include <dbus/dbus.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace vortane::netwatch {

class BusNameWatch {
 public:
  using Handler = std::function<void(DBusMessage* message)>;
  // Told when the name gets an owner (true) or loses it (false), also at the start.
  using OwnerHandler = std::function<void(bool owned)>;

  // `match` is a D-Bus match rule for the owner's signals, written with the name as sender.
  BusNameWatch(const char* name, const std::string& match, Handler handler,
               OwnerHandler ownerHandler);

  bool listening() const { return bus_ != nullptr; }
  bool hearsOwner() const { return listening() && !owner_.empty(); }
  // For poll(): the bus's descriptor (-1 when not listening) and what to wait for on it.
  int fd() const;
  short events() const;
  // Handles whatever the bus has for us, without waiting.
  void process();
  // Asks the owner `method` of `interface` on `path` with string arguments, answered within a
  // few seconds; the answer (to be unreferenced by the caller), or null.
  DBusMessage* ask(const char* path, const char* interface, const char* method,
                   std::initializer_list<const char*> arguments);
  // Why nothing is heard, when listening() is false.
  const std::string& trouble() const { return trouble_; }

 private:
  struct Close {
    void operator()(DBusConnection* connection) const;
  };

  std::string open(const std::string& match);
  static DBusHandlerResult onMessage(DBusConnection* connection, DBusMessage* message, void* self);
  void take(DBusMessage* message);
  void setOwner(const char* owner);

  const char* name_;
  Handler handler_;
  OwnerHandler ownerHandler_;
  std::string owner_;  // the name's unique owner on the bus; empty while nobody owns it
  std::string trouble_;
  std::unique_ptr<DBusConnection, Close> bus_;
};

}  // namespace vortane::netwatch
