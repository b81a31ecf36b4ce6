#pragma once

// The tunnel service's log: one line per step and per failure, so that a connection that did
// not come up leaves something to read. Linux: the system's journal (identifier "vortane"), and
// service.log in the user's state folder (the service runs as its user), which the problem
// report reads where the journal is closed to the user. Windows: vortane.log under the program
// data folder, as long as that folder is one that only administrators control (the service
// writes there with their rights; users may read it); otherwise the Application event log
// (source "Vortane"). Files are kept to two of 1 MB. A file named by VORTANE_LOG_FILE replaces
// all of these. Callers never hand it a PIN, a digest, a key or a ticket.

#include <cstdint>
#include <string>
#include <string_view>

namespace vortane::servicelog {

inline constexpr std::uintmax_t kFileLimit = 1 << 20;

void write(std::string_view line);

// Appends `line` and a newline to `path`; a file that already holds `limit` bytes first becomes
// PATH.1, replacing the older one. False when nothing could be written.
bool appendRotating(const std::string& path, std::string_view line, std::uintmax_t limit);

// Where this system keeps the log file when no file is named: on Linux the state folder's copy
// (empty when the folder cannot be made), on Windows empty when the folder is not one that only
// administrators control.
std::string systemLogFile();
// The file a reader finds the service's log in (the newest part; PATH.1 holds the one before),
// as the service would choose it when nothing stopped it, without making or checking anything:
// the file VORTANE_LOG_FILE names, else this system's place.
std::string readableLogFile();
// This system's place for the file, for readers: the state folder's copy on Linux, the program
// data folder's file on Windows.
std::string defaultLogFile();
// Hands the line to the system's journal where there is one; false where there is none.
bool writeJournal(std::string_view line);
// Appends `text` to the file at `path`, never through a link or junction that the file or its
// name has become. False when nothing could be written.
bool appendToFile(const std::string& path, std::string_view text);
// The system's own event log, where no file may take the line (Windows); false elsewhere.
bool writeSystemEvent(std::string_view line);

}  // namespace vortane::servicelog
