// Bytes from the system bus, as the sleep watch reads them: cut into messages, each read with
// its header fields and its body, and handed to the logind watch. Any client on the bus may send
// the watch a message, so nothing in it may crash the reader or make it read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "service/netwatch/bus_message.h"
#include "service/netwatch/logind_sleep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortane::netwatch;
  LogindSleep logind;
  logind.opening();
  while (size > 0) {
    const auto length = busMessageLength(data, size);
    if (!length || *length == 0 || *length > size) break;
    if (const auto message = parseBusMessage(data, *length)) {
      if (message->body.size() > *length) std::abort();
      busStrings(*message);
      busBoolean(*message);
      logind.take(*message);
    }
    data += *length;
    size -= *length;
  }
  return 0;
}
