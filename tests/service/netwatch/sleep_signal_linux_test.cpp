// The sleep watch on a real D-Bus bus of the test's own, with python3-dbusmock standing in for
// logind: logind's PrepareForSleep is heard, the same signal sent by another client straight to
// the watch is not, logind's name moving to a new owner is followed, and a bus that goes away or
// was never there leaves the watch quiet.

#include <gtest/gtest.h>
#include <poll.h>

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
#include "tests/support/private_system_bus.h"

namespace vortane::netwatch {
namespace {

using testing_bus::kPython;
using testing_bus::shell;
using testing_bus::waitUntil;

using namespace std::chrono_literals;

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

class SleepSignalOnABus : public testing_bus::PrivateSystemBus {
 protected:
  void SetUp() override {
    PrivateSystemBus::SetUp();
    startLogind();
  }
  void startLogind() {
    startService("logind", "org.freedesktop.login1", "/org/freedesktop/login1");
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
  stopService();
  ASSERT_TRUE(listenUntil(signal, [&] { return !signal.hearsLogind(); }));
  startLogind();
  ASSERT_TRUE(listenUntil(signal, [&] { return signal.hearsLogind(); }));
  ASSERT_TRUE(send("logind", "true"));
  listen(signal, 3);
  EXPECT_EQ(heard_, (std::vector<bool>{true, false, true}));
  // The bus goes away: the watch stops listening instead of spinning on its descriptor.
  stopBus();
  listen(signal, 4);
  EXPECT_FALSE(signal.listening());
  EXPECT_EQ(signal.fd(), -1);
}

TEST_F(SleepSignalOnABus, NoBusNoWatch) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + busPath() + "-none").c_str(), 1);
  SleepSignal signal([&](bool goingToSleep) { heard_.push_back(goingToSleep); });
  EXPECT_FALSE(signal.listening());
  EXPECT_EQ(signal.fd(), -1);
}

}  // namespace
}  // namespace vortane::netwatch
