// A start is reported only when the service's program really runs: either fork failing, as on a
// system out of processes, is a failed start.

#include "host/bridge/detached_start_linux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vortane::bridge {
namespace {

pid_t failingFork() {
  errno = EAGAIN;
  return -1;
}

TEST(DetachedStart, OnlyAProgramThatRunsIsStarted) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("detached-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string marker = (folder / "ran").string();
  const struct {
    const char* name;
    ForkCalls forks;
    std::string path;
    bool started;
  } cases[] = {
      {"both forks work", {&::fork, &::fork}, "/bin/sh", true},
      {"the service's fork fails", {&::fork, &failingFork}, "/bin/sh", false},
      {"the first fork fails", {&failingFork, &::fork}, "/bin/sh", false},
      {"no such program", {&::fork, &::fork}, (folder / "missing").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marker);
    EXPECT_EQ(startDetachedWith(c.forks, c.path, {"-c", "cat > " + marker}, "12345678\n"),
              c.started);
    if (!c.started) continue;
    // The program got its standard input whole.
    std::string text;
    for (int poll = 0; poll < 500 && text != "12345678\n"; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::ifstream file(marker);
      text.assign(std::istreambuf_iterator<char>(file), {});
    }
    EXPECT_EQ(text, "12345678\n");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vortane::bridge
