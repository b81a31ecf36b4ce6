#pragma once

// A D-Bus system bus of the test's own, with python3-dbusmock standing in for a system service
// (logind, NetworkManager): started for the test, pointed to by DBUS_SYSTEM_BUS_ADDRESS, and
// ended by process id with everything it made.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vortane::testing_bus {

// A helper program, ended by its id when it goes.
class Child {
 public:
  explicit Child(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline bool shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline constexpr const char* kPython = "/usr/bin/python3";

class PrivateSystemBus : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vortane-bus-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/bus.conf")
        << "<busconfig><type>system</type><listen>unix:path=" << dir_
        << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
           "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
           "</policy></busconfig>\n";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/bus").c_str(), 1);
    bus_ = std::make_unique<Child>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"});
    ASSERT_TRUE(bus_->started());
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_ + "/bus"); },
                          std::chrono::seconds(10)));
  }
  void TearDown() override {
    service_.reset();
    bus_.reset();
    std::filesystem::remove_all(dir_);
  }

  // python3-dbusmock's `templateName` under `name` at `path` (with the template's parameters
  // as JSON, if any), answering once it is up.
  void startService(const std::string& templateName, const std::string& name,
                    const std::string& path, const std::string& parameters = {}) {
    std::vector<std::string> command = {kPython,  "-m",         "dbusmock",
                                        "--system", "--template", templateName};
    if (!parameters.empty()) {
      command.emplace_back("--parameters");
      command.push_back(parameters);
    }
    service_ = std::make_unique<Child>(std::move(command));
    ASSERT_TRUE(waitUntil(
        [&] {
          return shell("dbus-send --system --print-reply --dest=" + name + " " + path +
                       " org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1");
        },
        std::chrono::seconds(30)));
  }
  void stopService() { service_.reset(); }
  void stopBus() { bus_.reset(); }
  std::string busPath() const { return dir_ + "/bus"; }

 private:
  std::string dir_;
  std::unique_ptr<Child> bus_, service_;
};

}  // namespace vortane::testing_bus
