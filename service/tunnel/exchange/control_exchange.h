#pragma once

// What the set-up asks of the control channel, whichever exchange protects it: one request, one
// reply. The older exchange seals both under the PIN's fixed key and nonce; the protected one
// under keys that CPace gave this connection alone.

#include <cstdint>

#include "common/net/socket_os.h"
#include "common/result/result.h"

namespace vortane {

inline constexpr int kMaxControlReply = 2000;

class ControlExchange {
 public:
  virtual ~ControlExchange() = default;
  // Sends `request` and receives the reply into `reply`: its length (above 0), or
  // controlFailed, which also closes the channel.
  virtual Result<int> exchange(const std::uint8_t* request, std::uint32_t length,
                               std::uint8_t* reply, int capacity) = 0;
  // Whoever answered showed that it does not know the PIN (a reply that did not open, a
  // confirmation that did not hold): trying the same address again cannot help.
  virtual bool answeredUnderAnotherPin() const = 0;
  virtual net::SocketHandle socket() const = 0;
  virtual void close() = 0;
};

}  // namespace vortane
