// The service binds the adapter library from its own folder or the system folder only, and
// only when every entry point is there; otherwise it ends with -1 and reports nothing.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "tests/support/host/host_double.h"
#include "tools/hostsim/child_process.h"
#include "tools/hostsim/service_program.h"

namespace vortane {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kWait{10000};
constexpr int kFailedExit = 255;

fs::path fromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// A private folder holding a copy of the service program and, if given, a library beside it.
class ProgramFolder {
 public:
  explicit ProgramFolder(const fs::path& library = {}) {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("vortane-binding-" + std::to_string(random()));
    fs::create_directories(path_);
    const fs::path service = fromUtf8(hostsim::serviceProgramPath());
    program_ = path_ / service.filename();
    fs::copy_file(service, program_);
    if (!library.empty()) fs::copy_file(library, path_ / "wintun.dll");
  }
  ~ProgramFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string program() const {
    const std::u8string text = program_.u8string();
    return std::string(text.begin(), text.end());
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  fs::path program_;
};

fs::path built(const char* relative) {
  return fromUtf8(hostsim::programDirectory()) / relative;
}

// Runs the service from `folder` and returns its exit code; `reported` tells whether the
// UI pipe heard anything.
int runFrom(const ProgramFolder& folder, bool* reported) {
  testing_host::HostDouble host;
  hostsim::ChildProcess service(folder.program(), {"3", ".use1", "12345678", "0"});
  EXPECT_TRUE(service.started());
  auto status = service.wait(milliseconds(3000));
  if (!status) {
    testing_host::sendCommand(0, kWait);
    status = service.wait(kWait);
  }
  std::this_thread::sleep_for(milliseconds(300));
  *reported = !host.values().empty();
  return status.value_or(-2);
}

TEST(ServiceBinding, RefusesAMissingOrIncompleteLibrary) {
  struct Case {
    const char* name;
    const char* library;
  } const cases[] = {
      {"no library", nullptr},
      {"library without WintunSetLogger", "variants/nologger/wintun.dll"},
  };
  for (const Case& c : cases) {
    const ProgramFolder folder(c.library != nullptr ? built(c.library) : fs::path());
    bool reported = true;
    EXPECT_EQ(runFrom(folder, &reported), kFailedExit) << c.name;
    EXPECT_FALSE(reported) << c.name;
  }
}

TEST(ServiceBinding, IgnoresALibraryInTheCurrentFolder) {
  const ProgramFolder bare;
  const ProgramFolder planted(built("wintun.dll"));
  const fs::path previous = fs::current_path();
  fs::current_path(planted.path());
  bool reported = true;
  const int status = runFrom(bare, &reported);
  fs::current_path(previous);
  EXPECT_EQ(status, kFailedExit);
  EXPECT_FALSE(reported);
}

TEST(ServiceBinding, RunsWithTheCompleteLibraryBesideIt) {
  const ProgramFolder folder(built("wintun.dll"));
  bool reported = false;
  EXPECT_EQ(runFrom(folder, &reported), 0);
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace vortane
