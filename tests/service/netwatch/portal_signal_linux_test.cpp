// NetworkManager's word on a sign-in page, on a bus of the test's own with python3-dbusmock
// standing in for NetworkManager: its Connectivity is read at the start and followed as it
// changes, a forged change from another client is not heard, and NetworkManager absent, gone or
// unchecked means unknown.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "service/netwatch/portal/portal_signal_linux.h"
#include "tests/support/private_system_bus.h"

namespace vortane::netwatch {
namespace {

using namespace std::chrono_literals;
using testing_bus::shell;
using testing_bus::waitUntil;

constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";

// Another client's PropertiesChanged with a sign-in page, sent straight to every connection.
const char* const kForge = R"(
import dbus
bus = dbus.SystemBus()
for name in [n for n in bus.list_names() if n.startswith(":")]:
    if name in (bus.get_name_owner("org.freedesktop.NetworkManager"), bus.get_unique_name()):
        continue
    signal = dbus.lowlevel.SignalMessage("/org/freedesktop/NetworkManager",
                                         "org.freedesktop.DBus.Properties", "PropertiesChanged")
    signal.set_destination(name)
    signal.append("org.freedesktop.NetworkManager")
    signal.append(dbus.Dictionary({"Connectivity": dbus.UInt32(2, variant_level=1)},
                                  signature="sv"))
    signal.append(dbus.Array([], signature="s"))
    bus.send_message(signal)
bus.list_names()
)";

class PortalSignalOnABus : public testing_bus::PrivateSystemBus {
 protected:
  void startManager(const std::string& parameters = {}) {
    startService("networkmanager", kManager, kManagerPath, parameters);
  }
  static bool setConnectivity(int value) {
    return shell(std::string("dbus-send --system --print-reply --dest=") + kManager + " " +
                 kManagerPath + " org.freedesktop.DBus.Mock.SetConnectivity uint32:" +
                 std::to_string(value) + " >/dev/null");
  }
  // Runs the watch until it has heard `portal`, or for a while.
  bool hears(PortalSignal& signal, Portal portal) {
    return waitUntil(
        [&] {
          pollfd fd{signal.fd(), signal.events(), 0};
          ::poll(&fd, 1, 50);
          signal.process();
          return !heard_.empty() && heard_.back() == portal;
        },
        20s);
  }

  std::vector<Portal> heard_;
};

TEST_F(PortalSignalOnABus, FollowsNetworkManagersConnectivityFromItsOwnerOnly) {
  startManager();
  PortalSignal signal([&](Portal portal) { heard_.push_back(portal); });
  ASSERT_TRUE(signal.listening());
  EXPECT_EQ(signal.now(), Portal::none) << "a full connection: no sign-in page";
  ASSERT_TRUE(setConnectivity(2));
  EXPECT_TRUE(hears(signal, Portal::signInRequired));
  ASSERT_TRUE(setConnectivity(4));
  EXPECT_TRUE(hears(signal, Portal::none));
  // Forged by another client: not heard; NetworkManager's own word afterwards is.
  ASSERT_TRUE(shell(std::string(testing_bus::kPython) + " -c '" + kForge + "'"));
  ASSERT_TRUE(setConnectivity(0));
  EXPECT_TRUE(hears(signal, Portal::unknown)) << "its check disabled: unknown";
  EXPECT_EQ(heard_, (std::vector<Portal>{Portal::none, Portal::signInRequired, Portal::none,
                                         Portal::unknown}));
}

TEST_F(PortalSignalOnABus, ANetworkManagerThatComesBackIsAskedAgain) {
  startManager();
  PortalSignal signal([&](Portal portal) { heard_.push_back(portal); });
  ASSERT_EQ(signal.now(), Portal::none);
  stopService();
  EXPECT_TRUE(hears(signal, Portal::unknown));
  startManager(R"({"Connectivity": 2})");
  EXPECT_TRUE(hears(signal, Portal::signInRequired));
}

TEST_F(PortalSignalOnABus, NoNetworkManagerMeansUnknown) {
  PortalSignal signal([&](Portal portal) { heard_.push_back(portal); });
  EXPECT_TRUE(signal.listening());
  EXPECT_EQ(signal.now(), Portal::unknown);
  EXPECT_TRUE(heard_.empty());
}

// libdbus keeps the first address it reads for the whole process: a test of its own.
TEST_F(PortalSignalOnABus, NoBusMeansUnknown) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + busPath() + "-none").c_str(), 1);
  PortalSignal signal([&](Portal portal) { heard_.push_back(portal); });
  EXPECT_FALSE(signal.listening());
  EXPECT_EQ(signal.fd(), -1);
  EXPECT_EQ(signal.now(), Portal::unknown);
}

}  // namespace
}  // namespace vortane::netwatch
