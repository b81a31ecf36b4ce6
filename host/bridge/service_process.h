#pragma once

// The tunnel service as a process the bridge starts, finds and ends. The bridge never waits for
// the service: it is started detached and outlives the host program. Only the copies started
// from exactly the given path (on Linux, by this user) are ever found or ended, never another
// user's or another install's program of the same name.

#include <string>
#include <vector>

namespace vortane::bridge {

// The service program in the folder of the running program: vortane-any on Linux,
// VORTANEᵃⁿʸ.exe on Windows.
std::string servicePathBesideProgram();

// Starts `path` with `arguments` (each one argument, whatever it contains), writes `stdinText` to
// its standard input and closes it. False when the program could not be started (missing, not
// executable, not permitted).
bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& stdinText);

// The running copies of `path`.
std::vector<long> findServiceProcesses(const std::string& path);

// Ends every running copy of `path` at once (exit code 0 where the system lets us choose) and
// returns how many it ended.
int terminateServiceProcesses(const std::string& path);

}  // namespace vortane::bridge
