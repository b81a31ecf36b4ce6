#pragma once

// A connection to the system's D-Bus bus: the socket named by DBUS_SYSTEM_BUS_ADDRESS (a
// "unix:path=" or "unix:abstract=" address) or the standard one, signed in as this process's
// user. Messages go out whole; whole messages come in, one at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/net/unique_fd.h"
#include "service/netwatch/bus_message.h"

namespace vortane::netwatch {

class SystemBus {
 public:
  // The signed-in connection, or null with the reason in `error`.
  static std::unique_ptr<SystemBus> connect(std::string* error);

  int fd() const { return socket_.get(); }
  bool send(const std::vector<std::uint8_t>& message);
  // Reads what the socket has without waiting. False once the bus has gone or sent what is no
  // message, with the reason in `error`.
  bool receive(std::string* error);
  // The next whole message read, if any.
  std::optional<BusMessage> next();

 private:
  explicit SystemBus(net::UniqueFd socket) : socket_(std::move(socket)) {}
  bool frame(std::string* error);

  net::UniqueFd socket_;
  std::vector<std::uint8_t> incoming_;
  std::vector<BusMessage> ready_;
  std::size_t skipping_ = 0;  // bytes left of a message too large to keep
};

}  // namespace vortane::netwatch
