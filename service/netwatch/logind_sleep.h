#pragma once

// What the sleep watch says on the system bus and how it reads the answers, without the
// socket: it asks for logind's PrepareForSleep and for changes of the owner of logind's name,
// learns who owns that name now, and hears PrepareForSleep only from that owner. A signal with
// logind's interface from anyone else (any client may send one straight to us) is ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/netwatch/bus_message.h"

namespace vortane::netwatch {

class LogindSleep {
 public:
  // The calls that open the conversation, in order: the bus's greeting, the two matches and
  // the question for logind's owner.
  std::vector<std::vector<std::uint8_t>> opening();
  // The message read; true or false when logind says the computer goes to sleep or woke.
  std::optional<bool> take(const BusMessage& message);

  const std::string& logindOwner() const { return owner_; }

 private:
  std::uint32_t ownerQuestion_ = 0;
  std::string owner_;  // logind's unique name on the bus; empty while nobody owns it
};

}  // namespace vortane::netwatch
