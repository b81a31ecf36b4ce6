#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "common/log/service_log.h"
#include "common/net/unique_fd.h"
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const net::UniqueFd file(fd);
  struct stat kind {};
  if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode)) return false;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool writeSystemEvent(std::string_view) {
  return false;
}

}  // namespace vortane::servicelog
