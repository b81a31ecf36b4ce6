#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vortane::hostsim {

// A child program that is ended and reaped on destruction if it still runs, so a test leaves
// no process behind even when it fails.
class ChildProcess {
 public:
  // `input` is written to the child's standard input, which is then closed.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& input = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;
  // The exit status as a parent sees it (low 8 bits: -1 reads as 255), or nothing while the
  // child still runs after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Ends the child at once and reaps it.
  void kill();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The folder of the running program, without a trailing separator.
std::string programDirectory();

}  // namespace vortane::hostsim
