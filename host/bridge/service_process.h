#pragma once

// The tunnel service as a process the bridge starts, finds and ends. The bridge never waits for
// the service: it is started detached and outlives the host program. Only the copies started
// from exactly the given path (on Linux, by this user) are ever found or ended, never another
// user's or another install's program of the same name.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/threads/stop_event.h"

namespace vortane::bridge {

// A running service's process as the bridge watches it: a copy it started, or one left from an
// earlier run. It tells when the process has ended, however it ended; on Windows also its exit
// code. Empty when the process could not be opened (it has ended, or the system cannot tell).
class StartedService {
 public:
  // How the process ended: its exit code where the system tells it.
  struct Ended {
    std::optional<long> exitCode;
  };

  static constexpr std::intptr_t kNone = -1;

  StartedService() = default;
  // Takes over a handle of the process (Windows) or a pidfd (Linux), kNone for a process that
  // was gone before it could be opened.
  StartedService(std::intptr_t process, long processId)
      : process_(process), processId_(processId) {}
  ~StartedService();
  StartedService(StartedService&& other) noexcept
      : process_(other.process_), processId_(other.processId_) {
    other.process_ = kNone;
  }
  StartedService& operator=(StartedService&&) = delete;
  StartedService(const StartedService&) = delete;
  StartedService& operator=(const StartedService&) = delete;

  bool watchable() const { return process_ != kNone; }
  // 0 when unknown.
  long processId() const { return processId_; }
  // Waits until the process ends (at once when it is not watchable) or `stop` fires first
  // (none then).
  std::optional<Ended> waitEnded(const StopEvent& stop) const;

 private:
  std::intptr_t process_ = kNone;
  long processId_ = 0;
};

// The service program in the folder of the running program: vortane-any on Linux,
// VORTANEᵃⁿʸ.exe on Windows.
std::string servicePathBesideProgram();

// Starts `path` with `arguments` (each one argument, whatever it contains), writes `stdinText` to
// its standard input and closes it. False when the program could not be started (missing, not
// executable, not permitted).
bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& stdinText);
// The same, keeping the started service's process to watch; none when it could not be started.
std::optional<StartedService> launchService(const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const std::string& stdinText);

// Whether the adapter driver's library is where the service looks for it (its own folder or
// the system folder). Always true where the service loads no such library.
bool adapterLibraryFound(const std::string& servicePath);

// The running copies of `path`.
std::vector<long> findServiceProcesses(const std::string& path);
// Whether the process `processId` is a running copy of `path`, or this very process.
bool isServiceOrSelf(long processId, const std::string& path);
// The running copies of `path`, opened to be watched.
std::vector<StartedService> openRunningServices(const std::string& path);

// Ends every running copy of `path` at once (exit code 0 where the system lets us choose) and
// returns how many it ended.
int terminateServiceProcesses(const std::string& path);

}  // namespace vortane::bridge
