#pragma once

// A copy of the fake service installed in a folder of its own, as the host program would find
// its service. Every copy still running from that folder is ended, and the folder removed, when
// it goes.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/bridge/service_process.h"

namespace vortane::bridge {

inline std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class FakeInstall {
 public:
  // `folder` is made under a fresh folder of the system's temporary folder.
  explicit FakeInstall(const std::string& folder) {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("vortane-bridge-" + std::to_string(random()) + std::to_string(random()));
    folder_ = root_ / utf8Path(folder);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path built = utf8Path(VORTANE_FAKE_SERVICE);
    std::filesystem::copy_file(built, folder_ / built.filename());
    servicePath_ = pathText(folder_ / built.filename());
  }
  ~FakeInstall() {
    terminateServiceProcesses(servicePath_);
    std::error_code ignored;
    // A copy that has just been ended may still hold its file for a moment on Windows.
    for (int attempt = 0; attempt < 50 && std::filesystem::exists(root_); ++attempt) {
      std::filesystem::remove_all(root_, ignored);
      if (std::filesystem::exists(root_))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  FakeInstall(const FakeInstall&) = delete;
  FakeInstall& operator=(const FakeInstall&) = delete;

  const std::string& servicePath() const { return servicePath_; }
  const std::filesystem::path& folder() const { return folder_; }

  // One line per start of the fake: "pid=N argc=4 [a] [b] [c] [d] pin=P".
  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::ifstream file(folder_ / "record.txt");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // Waits until `count` starts are recorded.
  bool awaitRecords(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (records().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path folder_;
  std::string servicePath_;
};

// The process id in a record line.
inline long recordedPid(const std::string& record) {
  return std::stol(record.substr(record.find("pid=") + 4));
}

inline bool runs(const FakeInstall& install, long pid) {
  for (const long found : findServiceProcesses(install.servicePath())) {
    if (found == pid) return true;
  }
  return false;
}

}  // namespace vortane::bridge
