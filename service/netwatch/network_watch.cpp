/*
 * Gives each watch event a phrase for people to read; the strings are literals, so a caller may
 * keep the pointer.
 */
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
    case WatchEvent::signInPage:
      return "the system's check meets a sign-in page on this network";
    case WatchEvent::noSignInPage:
      return "the system's check meets no sign-in page, or none runs";
  }
  // Reached only by a value outside the enum. Without a default case a compiler can warn when a
  // new event has no text.
  return "?";
}

}  // namespace vortane::netwatch
