// The bridge with a real service process: a fake one that records how it was started and
// plays states on the UI pipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/pipes/pipes.h"
#include "host/bridge/vortane_hub_plugin_bg.h"
#include "tests/host/bridge/fake_install.h"
#include "tests/host/bridge/ui_end.h"
#include "tests/support/manual_ui_loop.h"

namespace vortane::bridge {
namespace {

using std::chrono::milliseconds;
using testing_support::ManualUiLoop;

constexpr milliseconds kWait{10000};
constexpr milliseconds kQuiet{500};

struct Bridge {
  explicit Bridge(const std::string& servicePath)
      : messenger(loop.poster()),
        ui(messenger),
        plugin(std::make_unique<channels::MethodChannel>(messenger, channels::kHubChannel,
                                                         channels::ChannelSide::native),
               loop.poster(), servicePath) {}

  // Runs the UI loop until `count` states have been forwarded.
  bool awaitStates(std::size_t count) {
    return loop.runUntil([&] { return ui.stateChanges.size() >= count; }, kWait);
  }
  bool awaitState(std::int32_t value) {
    return loop.runUntil(
        [&] {
          return std::find(ui.stateChanges.begin(), ui.stateChanges.end(), value) !=
                 ui.stateChanges.end();
        },
        kWait);
  }
  // Runs the UI loop (which delivers the calls) until `count` starts are recorded.
  bool awaitRecords(const FakeInstall& install, std::size_t count) {
    return loop.runUntil([&] { return install.records().size() >= count; }, kWait);
  }
  void startup(const std::string& siteId, const std::string& pin) {
    ui.call("startup", startupArguments(3, siteId, pin, false));
  }
  void startupSharing(const std::string& siteId, const std::string& pin) {
    ui.call("startup", channels::EncodableList{std::int32_t{3}, siteId, pin, false, true});
  }

  ManualUiLoop loop;
  channels::ChannelMessenger messenger;
  UiEnd ui;
  VortaneHubPluginBG plugin;
};

TEST(BridgeService, WithNoServiceQueryReportsStopedAndNothingElse) {
  FakeInstall install("vortane");
  Bridge bridge(install.servicePath());
  bridge.ui.call("query");
  bridge.loop.runFor(kQuiet);
  EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{6}));
}

TEST(BridgeService, AServiceLeftFromAnEarlierRunIsHeardAtStart) {
  FakeInstall install("vortane");
  ASSERT_TRUE(startDetached(install.servicePath(), {"3", "play:0,1,3,4", "-", "0"}, "1\n"));
  ASSERT_TRUE(install.awaitRecords(1, kWait));
  // Its command pipe is served once a value is taken (its answer finds no host yet).
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (pipes::writePipeValue(pipes::kCommandPipe, 7, nullptr) != 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  Bridge bridge(install.servicePath());
  ASSERT_TRUE(bridge.awaitState(4));
  EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{4}));
  bridge.ui.call("query");
  bridge.loop.runFor(milliseconds(100));
  EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{4, 4}));
}

TEST(BridgeService, StartupEndsTheRunningCopyOfItsOwnPathOnlyAndStartsAnew) {
  FakeInstall install("vortane");
  FakeInstall elsewhere("another install");
  ASSERT_TRUE(startDetached(elsewhere.servicePath(), {"3", "deaf:0", "-", "0"}, "9\n"));
  ASSERT_TRUE(elsewhere.awaitRecords(1, kWait));
  const long stranger = recordedPid(elsewhere.records()[0]);

  Bridge bridge(install.servicePath());
  bridge.startup("play:0,1,2,3,4", "11111111");
  ASSERT_TRUE(bridge.awaitState(4));
  ASSERT_TRUE(install.awaitRecords(1, kWait));
  const long first = recordedPid(install.records()[0]);

  bridge.startup("play:0,1", "22222222");
  ASSERT_TRUE(bridge.awaitRecords(install, 2));
  ASSERT_TRUE(bridge.awaitStates(7));
  EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 0, 1}));
  EXPECT_FALSE(runs(install, first));
  const std::string second = install.records()[1];
  EXPECT_NE(second.find("[3] [play:0,1] [-] [0] pin=22222222"), std::string::npos) << second;
  EXPECT_TRUE(runs(install, recordedPid(second)));
  EXPECT_TRUE(runs(elsewhere, stranger)) << "a program of the same name elsewhere survives";
}

// A service that ends without saying stoped (killed, crashed) took whatever protected the
// traffic with it: the window must not go on showing airborne. The bridge's own stop and a
// start that replaces the service are no such news (the other tests here show those).
TEST(BridgeService, AServiceThatVanishesIsToldAsGone) {
  const std::int32_t gone = encodeState(ServiceState::stoped, ServiceErrorCode::serviceVanished);
  for (const bool foundAtStart : {false, true}) {
    SCOPED_TRACE(foundAtStart ? "left from an earlier run" : "started by the bridge");
    FakeInstall install("vortane");
    std::optional<Bridge> bridge;
    if (foundAtStart) {
      ASSERT_TRUE(startDetached(install.servicePath(), {"3", "play:0,4", "-", "0"}, "1\n"));
      ASSERT_TRUE(install.awaitRecords(1, kWait));
      bridge.emplace(install.servicePath());
      ASSERT_TRUE(bridge->awaitState(4));
    } else {
      bridge.emplace(install.servicePath());
      bridge->startup("play:0,4", "12345678");
      ASSERT_TRUE(bridge->awaitState(4));
      ASSERT_TRUE(install.awaitRecords(1, kWait));
    }
    ASSERT_EQ(terminateServiceProcesses(install.servicePath()), 1);
    ASSERT_TRUE(bridge->awaitState(gone));
    EXPECT_EQ(bridge->ui.stateChanges.back(), gone);
  }
}

TEST(BridgeService, ShutdownWithNoServiceForwardsNothing) {
  FakeInstall install("vortane");
  Bridge bridge(install.servicePath());
  bridge.ui.call("shutdown");
  bridge.loop.runFor(kQuiet);
  ASSERT_TRUE(bridge.ui.replies[0]);
  EXPECT_EQ(bridge.ui.replies[0]->kind, Reply::success);
  EXPECT_TRUE(bridge.ui.stateChanges.empty());
}

TEST(BridgeService, ShutdownHearsTheServiceLandOrEndsOneThatDoesNot) {
  const struct {
    const char* name;
    const char* behaviour;
    std::vector<std::int32_t> states;
  } cases[] = {
      {"a service that stops", "play:0,4", {0, 4, 5, 6}},
      {"a service that ignores the stop", "deaf:0,4", {0, 4, 6}},
      {"a service still starting to listen", "late:0,4", {0, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install("vortane");
    Bridge bridge(install.servicePath());
    bridge.startup(c.behaviour, "12345678");
    ASSERT_TRUE(bridge.awaitState(4));
    ASSERT_TRUE(install.awaitRecords(1, kWait));
    bridge.ui.call("shutdown");
    ASSERT_TRUE(bridge.awaitState(6));
    bridge.loop.runFor(milliseconds(100));
    EXPECT_EQ(bridge.ui.stateChanges, c.states);
    EXPECT_FALSE(runs(install, recordedPid(install.records()[0])));
  }
}

// The start and the stop are work items of their own and may run side by side; whatever their
// order, the user who turned the switch on and at once off again is left landed, with no
// service running.
TEST(BridgeService, AStartupAtOnceFollowedByAShutdownEndsLandedWithNoServiceLeft) {
  FakeInstall install("vortane");
  Bridge bridge(install.servicePath());
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = bridge.ui.stateChanges.size();
    bridge.startup("play:0,4", "12345678");
    bridge.ui.call("shutdown");
    // Settled: nothing new forwarded for a second (a start that ran would be heard by then).
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    do {
      seen = bridge.ui.stateChanges.size();
      bridge.loop.runFor(milliseconds(1000));
    } while ((bridge.ui.stateChanges.size() != seen ||
              bridge.plugin.getState() != ServiceState::stoped) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(bridge.plugin.getState(), ServiceState::stoped);
    // Either the start was overtaken and nothing was said, or it ran and was ended.
    if (bridge.ui.stateChanges.size() > before) {
      EXPECT_EQ(bridge.ui.stateChanges.back(), 6);
    }
    for (const std::string& record : install.records()) {
      EXPECT_FALSE(runs(install, recordedPid(record))) << record;
    }
  }
}

TEST(BridgeService, AFolderWithSpacesGivesExactlyFourArgumentsAndThePinGoesToStandardInput) {
  FakeInstall install("Program Files/Vortane Client (beta) 1");
  Bridge bridge(install.servicePath());
  bridge.startup("play:0 with spaces", "12 3456\"78");
  ASSERT_TRUE(bridge.awaitRecords(install, 1));
  const std::string record = install.records()[0];
  EXPECT_NE(record.find("argc=4 [3] [play:0 with spaces] [-] [0] pin=12 3456\"78 "
                        "settings=[share-local-networks=0]"),
            std::string::npos)
      << record;
  EXPECT_EQ(record.find("3456\"78]"), std::string::npos) << "the PIN is not an argument";
  // Found by the path the host uses, whichever slashes it was written with.
  EXPECT_TRUE(runs(install, recordedPid(record)));
}

TEST(BridgeService, SharingTheLocalNetworkFollowsThePin) {
  FakeInstall install("vortane");
  Bridge bridge(install.servicePath());
  bridge.startupSharing("play:0,4", "12345678");
  ASSERT_TRUE(bridge.awaitState(4));
  ASSERT_TRUE(bridge.awaitRecords(install, 1));
  const std::string record = install.records()[0];
  EXPECT_NE(record.find("pin=12345678 settings=[share-local-networks=1]"), std::string::npos)
      << record;
}

// The window must hear that nothing was started, and why, instead of waiting on discovering.
TEST(BridgeService, AMissingServiceFileGivesDiscoveringThenStopedWithStartFailed) {
  FakeInstall install("vortane");
  Bridge bridge(install.servicePath() + ".missing");
  bridge.startup("play:0,4", "12345678");
  const std::int32_t startFailed = encodeState(ServiceState::stoped, ServiceErrorCode::startFailed);
  ASSERT_TRUE(bridge.awaitState(startFailed));
  EXPECT_EQ(bridge.ui.stateChanges,
            (std::vector<std::int32_t>{encodeState(ServiceState::discovering), startFailed}));
}

#ifdef _WIN32
// A service that ends at once with a failure (as one that cannot bind the adapter driver's
// library does) reports nothing: the window hears why from the bridge. The driver's own line
// when the library is in neither place the service looks (its folder, the system folder), the
// start failure otherwise; an end with 0 (a service that reported its own stop) is no failure.
// Only Windows tells the bridge how its service ended.
TEST(BridgeService, AServiceThatEndsAtOnceIsToldWhy) {
  const std::int32_t discovering = encodeState(ServiceState::discovering);
  const struct {
    const char* what;
    const char* site;
    bool library;
    std::int32_t told;  // 0: nothing after discovering
  } cases[] = {
      {"no library", "exit:-1", false,
       encodeState(ServiceState::stoped, ServiceErrorCode::driverMissing)},
      {"a library beside it", "exit:-1", true,
       encodeState(ServiceState::stoped, ServiceErrorCode::startFailed)},
      {"a clean end", "exit:0", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInstall install("vortane");
    if (c.library) std::ofstream(install.folder() / "wintun.dll") << "a library";
    Bridge bridge(install.servicePath());
    bridge.startup(c.site, "12345678");
    if (c.told != 0) {
      ASSERT_TRUE(bridge.awaitState(c.told));
      EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{discovering, c.told}));
    } else {
      ASSERT_TRUE(bridge.awaitStates(1));
      bridge.loop.runFor(std::chrono::seconds(2));
      EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{discovering}));
    }
  }
}
#endif

}  // namespace
}  // namespace vortane::bridge
