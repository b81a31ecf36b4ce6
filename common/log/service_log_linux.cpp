#include <syslog.h>

#include <fstream>
#include <string>

#include "common/log/service_log.h"
#include "common/settings/state_folder.h"

namespace vortane::servicelog {

std::string defaultLogFile() {
  return settings::stateFolder() + "/service.log";
}

std::string systemLogFile() {
  // The service runs as its user, so the copy is the user's own; made once, at the first line.
  static const bool made = settings::makeStateFolder();
  return made ? defaultLogFile() : std::string();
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
