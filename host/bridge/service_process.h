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

namespace vortane::bridge {

// A service just started. On Windows it holds the process, which tells how it ended; on Linux
// the service is detached from us at once and there is nothing to ask.
class StartedService {
 public:
  explicit StartedService(std::intptr_t process = 0) : process_(process) {}
  ~StartedService();
  StartedService(StartedService&& other) noexcept : process_(other.process_) { other.process_ = 0; }
  StartedService& operator=(StartedService&&) = delete;
  StartedService(const StartedService&) = delete;
  StartedService& operator=(const StartedService&) = delete;

  // Its exit code if it ends within `limit`; none while it runs, when `stop()` says so first
  // (looked at every few milliseconds), or where the system cannot tell.
  std::optional<long> endedWithin(std::chrono::milliseconds limit,
                                  const std::function<bool()>& stop) const;

 private:
  std::intptr_t process_;
};

// The service program in the folder of the running program: vortane-any on Linux,
// VORTANEᵃⁿʸ.exe on Windows.
std::string servicePathBesideProgram();

// Starts `path` with `arguments` (each one argument, whatever it contains), writes `stdinText` to
// its standard input and closes it. False when the program could not be started (missing, not
// executable, not permitted).
bool startDetached(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& stdinText);
// The same, keeping what can be known of the started service; none when it could not be
// started.
std::optional<StartedService> launchService(const std::string& path,
                                            const std::vector<std::string>& arguments,
                                            const std::string& stdinText);

// Whether the adapter driver's library is where the service looks for it (its own folder or
// the system folder). Always true where the service loads no such library.
bool adapterLibraryFound(const std::string& servicePath);

// The running copies of `path`.
std::vector<long> findServiceProcesses(const std::string& path);

// Ends every running copy of `path` at once (exit code 0 where the system lets us choose) and
// returns how many it ended.
int terminateServiceProcesses(const std::string& path);

}  // namespace vortane::bridge
