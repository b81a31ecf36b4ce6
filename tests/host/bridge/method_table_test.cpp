// The calls the bridge takes on "vortane/hub" and what it forwards as "stateChanged", with a
// plugin whose service is only recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/bridge/vortane_hub_plugin.h"
#include "tests/host/bridge/ui_end.h"
#include "tests/support/manual_ui_loop.h"

namespace vortane::bridge {
namespace {

using std::chrono::milliseconds;
using testing_support::ManualUiLoop;

constexpr milliseconds kWait{5000};

class RecordingPlugin final : public VortaneHubPlugin {
 public:
  RecordingPlugin(std::unique_ptr<channels::MethodChannel> channel, channels::UiPoster poster,
                  bool workersFail)
      : VortaneHubPlugin(std::move(channel), std::move(poster)), workersFail_(workersFail) {}
  ~RecordingPlugin() override { finishBackground(); }

  std::int32_t startService(std::int32_t scanType, const std::string& siteId,
                            const std::string& pin, bool flag, bool shareLocalNetworks) override {
    const std::lock_guard guard(lock);
    starts.push_back(std::to_string(scanType) + " " + siteId + " " + pin + " " +
                     (flag ? "1" : "0") + (shareLocalNetworks ? " shared" : ""));
    return 0;
  }
  std::int32_t stopService() override {
    ++stops;
    return 0;
  }

  std::mutex lock;
  std::vector<std::string> starts;
  std::atomic<int> stops{0};

 protected:
  void launchWorker(std::function<void()> body) override {
    if (workersFail_) throw std::runtime_error("no worker can start");
    VortaneHubPlugin::launchWorker(std::move(body));
  }

 private:
  bool workersFail_;
};

struct Bridge {
  explicit Bridge(bool workersFail = false)
      : messenger(loop.poster()),
        ui(messenger),
        plugin(std::make_unique<channels::MethodChannel>(messenger, channels::kHubChannel,
                                                         channels::ChannelSide::native),
               loop.poster(), workersFail) {}
  // Runs the UI loop until every call has its reply.
  void settle() {
    loop.runUntil(
        [&] {
          for (const auto& reply : ui.replies) {
            if (!reply) return false;
          }
          return true;
        },
        kWait);
  }
  ManualUiLoop loop;
  channels::ChannelMessenger messenger;
  UiEnd ui;
  RecordingPlugin plugin;
};

struct CallCase {
  const char* name;
  std::string method;
  channels::EncodableValue arguments;
  Reply::Kind reply;
  const char* message;  // of an error reply
  const char* started;  // what startService got, or null
  int stops;
};

TEST(HubMethods, EachCallGetsItsReplyAndStartsOrStopsOnlyWhenValid) {
  const channels::EncodableValue good = startupArguments(3, ".usw1", "12345678", false);
  const CallCase cases[] = {
      {"query", "query", {}, Reply::success, nullptr, nullptr, 0},
      {"startup", "startup", good, Reply::success, nullptr, "3 .usw1 12345678 0", 0},
      {"startup with the flag", "startup", startupArguments(1, ".eu01", "abcdefgh", true),
       Reply::success, nullptr, "1 .eu01 abcdefgh 1", 0},
      {"startup with a fifth value", "startup",
       channels::EncodableList{std::int32_t{3}, std::string(".use1"), std::string("1"), false, 9.5},
       Reply::success, nullptr, "3 .use1 1 0", 0},
      {"startup sharing the local network", "startup",
       channels::EncodableList{std::int32_t{3}, std::string(".use1"), std::string("1"), false,
                               true},
       Reply::success, nullptr, "3 .use1 1 0 shared", 0},
      {"startup without a list", "startup", std::int32_t{3}, Reply::error, "bad variant access",
       nullptr, 0},
      {"startup with nothing", "startup", {}, Reply::error, "bad variant access", nullptr, 0},
      {"startup with three values", "startup",
       channels::EncodableList{std::int32_t{3}, std::string(".use1"), std::string("12345678")},
       Reply::error, "bad variant access", nullptr, 0},
      {"scan type of 64 bits", "startup",
       channels::EncodableList{std::int64_t{3}, std::string(".use1"), std::string("1"), false},
       Reply::error, "bad variant access", nullptr, 0},
      {"site id not text", "startup",
       channels::EncodableList{std::int32_t{3}, std::int32_t{1}, std::string("1"), false},
       Reply::error, "bad variant access", nullptr, 0},
      {"PIN missing", "startup",
       channels::EncodableList{std::int32_t{3}, std::string(".use1"), channels::EncodableValue(),
                               false},
       Reply::error, "bad variant access", nullptr, 0},
      {"flag as a number", "startup",
       channels::EncodableList{std::int32_t{3}, std::string(".use1"), std::string("1"),
                               std::int32_t{0}},
       Reply::error, "bad variant access", nullptr, 0},
      {"shutdown", "shutdown", {}, Reply::success, nullptr, nullptr, 1},
      {"shutdown with an argument", "shutdown", std::string("now"), Reply::success, nullptr,
       nullptr, 1},
      {"another name", "restart", {}, Reply::notImplemented, nullptr, nullptr, 0},
      {"a name in another case", "Query", {}, Reply::notImplemented, nullptr, nullptr, 0},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge bridge;
    bridge.ui.call(c.method, c.arguments);
    bridge.settle();
    ASSERT_TRUE(bridge.ui.replies[0]);
    const Reply& reply = *bridge.ui.replies[0];
    EXPECT_EQ(reply.kind, c.reply);
    if (c.reply == Reply::success) {
      EXPECT_EQ(std::get<std::int32_t>(reply.value), 0);
    }
    if (c.reply == Reply::error) {
      EXPECT_EQ(reply.code, "100");
      EXPECT_EQ(reply.message, c.message);
    }
    const std::size_t expectedStarts = c.started != nullptr ? 1 : 0;
    bridge.loop.runUntil(
        [&] {
          const std::lock_guard guard(bridge.plugin.lock);
          return bridge.plugin.starts.size() >= expectedStarts &&
                 bridge.plugin.stops.load() >= c.stops;
        },
        kWait);
    const std::lock_guard guard(bridge.plugin.lock);
    ASSERT_EQ(bridge.plugin.starts.size(), expectedStarts);
    if (c.started != nullptr) {
      EXPECT_EQ(bridge.plugin.starts[0], c.started);
    }
    EXPECT_EQ(bridge.plugin.stops.load(), c.stops);
  }
}

TEST(HubMethods, AFailureWhileHandlingIsAnErrorWithItsText) {
  Bridge bridge(/*workersFail=*/true);
  bridge.ui.call("startup", startupArguments(3, ".use1", "12345678", false));
  bridge.ui.call("shutdown");
  bridge.settle();
  for (const auto& reply : bridge.ui.replies) {
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, Reply::error);
    EXPECT_EQ(reply->code, "100");
    EXPECT_EQ(reply->message, "no worker can start");
  }
}

TEST(HubMethods, QueryForwardsTheStoredStateWithoutError) {
  Bridge bridge;
  bridge.ui.call("query");
  bridge.settle();
  bridge.plugin.setState(ServiceState::started, ServiceErrorCode::answerRefused);
  bridge.loop.runUntil([&] { return bridge.ui.stateChanges.size() == 2; }, kWait);
  bridge.ui.call("query");
  bridge.settle();
  bridge.loop.runFor(milliseconds(50));
  EXPECT_EQ(bridge.ui.stateChanges, (std::vector<std::int32_t>{6, 0x0204, 4}));
}

TEST(HubStates, OnlyAChangeOfStateIsForwardedWithItsError) {
  Bridge bridge;
  using enum ServiceState;
  using enum ServiceErrorCode;
  const struct {
    ServiceState state;
    ServiceErrorCode error;
  } reports[] = {{started, controlFailed},
                 {started, none},
                 {started, adapterFailed},
                 {stoped, answerRefused},
                 {stoped, none},
                 {discovering, none},
                 {discovering, none},
                 {started, none},
                 {discovering, connectionLost},
                 {discovering, connectionLost},
                 {discovering, stillTrying},
                 {discovering, signInRequired},
                 {discovering, signInRequired},
                 {stopping, none}};
  // From a thread of its own, as the pipe readers report.
  std::thread reporter([&] {
    for (const auto& report : reports) bridge.plugin.setState(report.state, report.error);
  });
  reporter.join();
  bridge.loop.runFor(milliseconds(100));
  // While reconnecting, a new word for the user is news in the same state.
  EXPECT_EQ(bridge.ui.stateChanges,
            (std::vector<std::int32_t>{0x0104, 0x0206, 0, 4, 0x0700, 0x0800, 0x0900, 5}));
  EXPECT_EQ(bridge.plugin.getState(), stopping);
}

TEST(HubStates, NothingArrivesAfterThePluginIsGone) {
  ManualUiLoop loop;
  channels::ChannelMessenger messenger(loop.poster());
  UiEnd ui(messenger);
  {
    RecordingPlugin plugin(std::make_unique<channels::MethodChannel>(
                               messenger, channels::kHubChannel, channels::ChannelSide::native),
                           loop.poster(), false);
    plugin.setState(ServiceState::started, ServiceErrorCode::none);
  }
  ui.call("query");
  loop.runFor(milliseconds(100));
  EXPECT_TRUE(ui.stateChanges.empty());
  ASSERT_TRUE(ui.replies[0]);
  EXPECT_EQ(ui.replies[0]->kind, Reply::notImplemented);
}

}  // namespace
}  // namespace vortane::bridge
