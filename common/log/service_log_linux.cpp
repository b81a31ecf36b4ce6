#include <syslog.h>

#include <fstream>
#include <string>

#include "common/log/service_log.h"

namespace vortane::servicelog {

std::string systemLogFile() {
  return {};
}

bool writeJournal(std::string_view line) {
  // The journal reads syslog's socket; the identifier is what `journalctl -t` selects.
  static const bool opened = [] {
    ::openlog("vortane", LOG_PID, LOG_DAEMON);
    return true;
  }();
  (void)opened;
  ::syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
  return true;
}

bool appendToFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

bool writeSystemEvent(std::string_view) {
  return false;
}

}  // namespace vortane::servicelog
