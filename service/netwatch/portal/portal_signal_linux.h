#pragma once

// NetworkManager's word on a sign-in page: its Connectivity property, read over the system bus
// and followed through PropertiesChanged, from the current owner of NetworkManager's name only.
// NetworkManager absent, or its check disabled, means unknown.

#include <cstdint>
#include <functional>

#include "service/netwatch/bus/bus_name_watch_linux.h"
#include "service/netwatch/portal/portal.h"

namespace vortane::netwatch {

class PortalSignal {
 public:
  using Handler = std::function<void(Portal portal)>;

  explicit PortalSignal(Handler handler);

  Portal now() const { return portal_; }
  bool listening() const { return watch_.listening(); }
  int fd() const { return watch_.fd(); }
  short events() const { return watch_.events(); }
  void process() { watch_.process(); }

 private:
  void take(DBusMessage* message);
  void onOwner(bool owned);
  // Asks NetworkManager for its Connectivity now.
  void askAgain();
  void tell(Portal portal);

  Handler handler_;
  Portal portal_ = Portal::unknown;
  bool ready_ = false;  // the watch is made: the owner may be asked
  BusNameWatch watch_;
};

}  // namespace vortane::netwatch
