#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace vortane::settings
