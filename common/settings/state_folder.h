#pragma once

// Where the service keeps what it learns for its user on Linux: $XDG_STATE_HOME/vortane, else
// ~/.local/state/vortane; VORTANE_STATE_DIR overrides the folder (tests give each run its own).
// Windows keeps the same facts in the user's registry instead.

#include <string>
#include <vector>

namespace vortane::settings {

std::string stateFolder();
// Makes the folder (and those above it that are missing); the last one is the user's alone.
// False unless it is then a folder (not a link) owned by whoever runs this program.
bool makeStateFolder();
// The lines of the file `name` in the folder, not through a link; none when it is missing or
// unreadable. Read without the standard streams, whose locale set-up alone would cost the
// service half a megabyte of memory for its whole life.
std::vector<std::string> stateFileLines(const std::string& name);

}  // namespace vortane::settings
