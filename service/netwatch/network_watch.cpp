#include "service/netwatch/network_watch.h"

namespace vortane::netwatch {

const char* watchEventText(WatchEvent event) {
  switch (event) {
    case WatchEvent::changed:
      return "the network changed";
    case WatchEvent::suspending:
      return "the computer goes to sleep";
    case WatchEvent::resumed:
      return "the computer woke up";
  }
  return "?";
}

}  // namespace vortane::netwatch
