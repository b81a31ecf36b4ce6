// The sleep watch on a real D-Bus bus of the test's own, with python3-dbusmock standing in for
// logind: logind's PrepareForSleep is heard, the same signal sent by another client straight to
// the watch is not, logind's name moving to a new owner is followed, and a bus that goes away or
// was never there leaves the watch quiet.

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service/netwatch/sleep/sleep_signal_linux.h"

extern char** environ;

namespace vortane::netwatch {
namespace {

using namespace std::chrono_literals;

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

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

constexpr const char* kPython = "/usr/bin/python3";

// Sends PrepareForSleep: as logind (through the stand-in), or forged by another client, both
// straight to every other connection and to all; the forger's last call returns only once the
// bus has passed its signals on.
const char* const kSend = R"(
import sys, dbus
bus = dbus.SystemBus()
if sys.argv[1] == "logind":
    mock = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
    mock.EmitSignal("org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                    [dbus.Boolean(sys.argv[2] == "true")], dbus_interface="org.freedesktop.DBus.Mock")
    sys.exit(0)
logind = bus.get_name_owner("org.freedesktop.login1")
for name in [None] + [n for n in bus.list_names() if n.startswith(":")]:
    if name in (logind, bus.get_unique_name()):
        continue
    signal = dbus.lowlevel.SignalMessage("/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep")
    if name is not None:
        signal.set_destination(name)
    signal.append(dbus.Boolean(True))
    bus.send_message(signal)
bus.list_names()
)";

class SleepSignalOnABus : public ::testing::Test {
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
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir_ + "/bus"); }, 10s));
    startLogind();
  }
  void TearDown() override {
    logind_.reset();
    bus_.reset();
    std::filesystem::remove_all(dir_);
  }

  void startLogind() {
    logind_ = std::make_unique<Child>(
        std::vector<std::string>{kPython, "-m", "dbusmock", "--system", "--template", "logind"});
    ASSERT_TRUE(waitUntil(
        [] {
          return shell(
              "dbus-send --system --print-reply --dest=org.freedesktop.login1 "
              "/org/freedesktop/login1 org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1");
        },
        30s));
  }
  static bool send(const std::string& who, const std::string& value = "") {
    return shell(std::string(kPython) + " -c '" + kSend + "' " + who + " " + value);
  }
  // Runs the watch until `done`, or for a while.
  static bool listenUntil(SleepSignal& signal, const std::function<bool()>& done) {
    return waitUntil(
        [&] {
          pollfd fd{signal.fd(), signal.events(), 0};
          ::poll(&fd, 1, 50);
          signal.process();
          return done() || !signal.listening();
        },
        20s);
  }
  void listen(SleepSignal& signal, std::size_t count) {
    listenUntil(signal, [&] { return heard_.size() >= count; });
  }

  std::string dir_;
  std::unique_ptr<Child> bus_, logind_;
  std::vector<bool> heard_;
};

TEST_F(SleepSignalOnABus, HearsLogindAndNobodyElse) {
  SleepSignal signal([&](bool goingToSleep) { heard_.push_back(goingToSleep); });
  ASSERT_TRUE(signal.listening());
  ASSERT_TRUE(listenUntil(signal, [&] { return signal.hearsLogind(); }));
  ASSERT_TRUE(send("logind", "true"));
  listen(signal, 1);
  // Forged first; logind's own signal after it is heard, the forged ones are not.
  ASSERT_TRUE(send("forger"));
  ASSERT_TRUE(send("logind", "false"));
  listen(signal, 2);
  EXPECT_EQ(heard_, (std::vector<bool>{true, false}));
  // logind starts again under a new unique name: the watch follows the name.
  logind_.reset();
  ASSERT_TRUE(listenUntil(signal, [&] { return !signal.hearsLogind(); }));
  startLogind();
  ASSERT_TRUE(listenUntil(signal, [&] { return signal.hearsLogind(); }));
  ASSERT_TRUE(send("logind", "true"));
  listen(signal, 3);
  EXPECT_EQ(heard_, (std::vector<bool>{true, false, true}));
  // The bus goes away: the watch stops listening instead of spinning on its descriptor.
  bus_.reset();
  listen(signal, 4);
  EXPECT_FALSE(signal.listening());
  EXPECT_EQ(signal.fd(), -1);
}

TEST_F(SleepSignalOnABus, NoBusNoWatch) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/none").c_str(), 1);
  SleepSignal signal([&](bool goingToSleep) { heard_.push_back(goingToSleep); });
  EXPECT_FALSE(signal.listening());
  EXPECT_EQ(signal.fd(), -1);
}

}  // namespace
}  // namespace vortane::netwatch
