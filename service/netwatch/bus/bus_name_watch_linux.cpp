#include "service/netwatch/bus/bus_name_watch_linux.h"

#include <poll.h>

#include <cstring>
#include <string>

#include "common/log/service_log.h"

namespace vortane::netwatch {
namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// A bus that does not answer must not hold the watch up for long.
constexpr int kAnswerMs = 5000;

// libdbus's error, freed when it goes.
struct BusError {
  DBusError error;
  BusError() { dbus_error_init(&error); }
  ~BusError() { dbus_error_free(&error); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  bool set() const { return dbus_error_is_set(&error) != 0; }
  std::string text() const { return set() ? error.message : "no answer"; }
};

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

bool is(const char* text, const char* wanted) {
  return text != nullptr && wanted != nullptr && std::strcmp(text, wanted) == 0;
}

}  // namespace

void BusNameWatch::Close::operator()(DBusConnection* connection) const {
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

BusNameWatch::BusNameWatch(const char* name, const std::string& match, Handler handler,
                           OwnerHandler ownerHandler)
    : name_(name), handler_(std::move(handler)), ownerHandler_(std::move(ownerHandler)) {
  trouble_ = open(match);
  if (!trouble_.empty()) bus_.reset();
}

std::string BusNameWatch::open(const std::string& match) {
  BusError error;
  bus_.reset(dbus_bus_get_private(DBUS_BUS_SYSTEM, &error.error));
  if (!bus_) return error.text();
  // libdbus would otherwise end the whole process when the bus goes away.
  dbus_connection_set_exit_on_disconnect(bus_.get(), FALSE);
  if (!dbus_connection_add_filter(bus_.get(), &BusNameWatch::onMessage, this, nullptr)) {
    return "out of memory";
  }
  // The owner's changes are asked for before the owner itself, so that none is missed.
  const std::string ownerMatch = std::string("type='signal',sender='") + kBus + "',interface='" +
                                 kBus + "',member='NameOwnerChanged',arg0='" + name_ + "'";
  for (const std::string& rule : {ownerMatch, match}) {
    dbus_bus_add_match(bus_.get(), rule.c_str(), &error.error);
    if (error.set()) return error.text();
  }
  const Message question(dbus_message_new_method_call(kBus, kBusPath, kBus, "GetNameOwner"));
  if (!question || !dbus_message_append_args(question.get(), DBUS_TYPE_STRING, &name_,
                                             DBUS_TYPE_INVALID)) {
    return "out of memory";
  }
  const Message answer(dbus_connection_send_with_reply_and_block(bus_.get(), question.get(),
                                                                 kAnswerMs, &error.error));
  // An error: nobody owns the name yet; a change will tell when someone does.
  const char* owner = nullptr;
  if (answer && dbus_message_get_args(answer.get(), nullptr, DBUS_TYPE_STRING, &owner,
                                      DBUS_TYPE_INVALID)) {
    setOwner(owner);
  } else {
    setOwner("");
  }
  return {};
}

int BusNameWatch::fd() const {
  int descriptor = -1;
  if (!bus_ || !dbus_connection_get_unix_fd(bus_.get(), &descriptor)) return -1;
  return descriptor;
}

short BusNameWatch::events() const {
  return bus_ ? POLLIN : 0;
}

void BusNameWatch::process() {
  if (!bus_) return;
  const bool open = dbus_connection_read_write(bus_.get(), 0) != 0;
  while (bus_ && dbus_connection_dispatch(bus_.get()) == DBUS_DISPATCH_DATA_REMAINS) {
  }
  if (bus_ && (!open || !dbus_connection_get_is_connected(bus_.get()))) {
    // A bus that went away would keep its descriptor ready for ever.
    trouble_ = "the system bus went away";
    servicelog::write(trouble_);
    bus_.reset();
  }
}

DBusMessage* BusNameWatch::ask(const char* path, const char* interface, const char* method,
                               std::initializer_list<const char*> arguments) {
  if (!hearsOwner()) return nullptr;
  const Message question(
      dbus_message_new_method_call(owner_.c_str(), path, interface, method));
  if (!question) return nullptr;
  for (const char* argument : arguments) {
    if (!dbus_message_append_args(question.get(), DBUS_TYPE_STRING, &argument,
                                  DBUS_TYPE_INVALID)) {
      return nullptr;
    }
  }
  BusError error;
  return dbus_connection_send_with_reply_and_block(bus_.get(), question.get(), kAnswerMs,
                                                   &error.error);
}

DBusHandlerResult BusNameWatch::onMessage(DBusConnection* /*connection*/, DBusMessage* message,
                                          void* self) {
  static_cast<BusNameWatch*>(self)->take(message);
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void BusNameWatch::setOwner(const char* owner) {
  owner_ = owner == nullptr ? "" : owner;
  ownerHandler_(!owner_.empty());
}

void BusNameWatch::take(DBusMessage* message) {
  // The bus writes every message's sender itself: nobody can speak as the bus or as the owner.
  const char* sender = dbus_message_get_sender(message);
  if (dbus_message_is_signal(message, kBus, "NameOwnerChanged") && is(sender, kBus)) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING,
                              &before, DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) &&
        is(name, name_)) {
      setOwner(after);
    }
    return;
  }
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL || owner_.empty() ||
      !is(sender, owner_.c_str())) {
    return;
  }
  handler_(message);
}

}  // namespace vortane::netwatch
