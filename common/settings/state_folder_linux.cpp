#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/net/unique_fd.h"
#include "common/settings/state_folder.h"

namespace vortane::settings {

std::string stateFolder() {
  if (const char* dir = std::getenv("VORTANE_STATE_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/vortane";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/vortane";
}

bool makeStateFolder() {
  const std::string folder = stateFolder();
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(folder.c_str(), 0700);
  // The writer's own folder, not a link to one: root run with a user's environment must not
  // write where that user points it.
  struct stat made {};
  return ::lstat(folder.c_str(), &made) == 0 && S_ISDIR(made.st_mode) && made.st_uid == ::geteuid();
}

std::vector<std::string> stateFileLines(const std::string& name) {
  constexpr std::size_t kLargest = 1 << 20;  // what this program writes is far smaller
  std::vector<std::string> lines;
  const net::UniqueFd file(
      ::open((stateFolder() + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return lines;
  std::string text;
  char buffer[4096];
  for (ssize_t got;
       (got = ::read(file.get(), buffer, sizeof(buffer))) > 0 && text.size() < kLargest;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace vortane::settings
