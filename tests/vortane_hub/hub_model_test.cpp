// The service model against a scripted native side: what each "stateChanged" does to the state,
// the notifications and the reply, and what the commands send.

#include <QSignalSpy>
#include <QtTest>
#include <variant>

#include "common/channel/method_channel.h"
#include "tests/support/channel_end.h"
#include "tests/support/manual_ui_loop.h"
#include "vortane_hub/hub_model.h"

namespace vortane::hub {
namespace {

using channels::EncodableValue;
using std::chrono::milliseconds;
using testing_support::Reply;

// The native end: records the calls it gets (each answered with 0) and sends calls of its own.
struct NativeEnd : testing_support::ChannelEnd {
  explicit NativeEnd(channels::ChannelMessenger& messenger)
      : ChannelEnd(messenger, channels::ChannelSide::native, EncodableValue(std::int32_t{0})) {}
  void send(const std::string& method, EncodableValue argument) {
    call(method, std::move(argument));
  }
};

}  // namespace

class HubModelTest : public QObject {
  Q_OBJECT

 private slots:
  void asksForTheStateAndIsStopedUntilAReport() {
    testing_support::ManualUiLoop loop;
    channels::ChannelMessenger messenger(loop.poster());
    NativeEnd native(messenger);
    HubModel model(messenger);
    QCOMPARE(model.state(), ServiceState::stoped);
    loop.runFor(milliseconds(20));
    QCOMPARE(native.calls.size(), std::size_t{1});
    QCOMPARE(native.calls[0].method, std::string("query"));
  }

  void stateChangedTakesTheStateNotifiesAndReplies_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("kind");  // of the argument: 32 or 64 bits, or 0 for text
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("logLine");  // empty: none
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("notifications");
    QTest::addColumn<int>("reply");
    QTest::newRow("started with error 1")
        << "stateChanged" << 32 << 0x0104 << "stateChanged 4 1" << 4 << 1 << int(Reply::success);
    QTest::newRow("a 64-bit integer")
        << "stateChanged" << 64 << 3 << "stateChanged 3 0" << 3 << 1 << int(Reply::success);
    QTest::newRow("state 7") << "stateChanged" << 32 << 7 << "stateChanged 7 0" << 6 << 0
                             << int(Reply::error);
    QTest::newRow("error 99: taken, not told")
        << "stateChanged" << 32 << 0x6304 << "stateChanged 4 99" << 4 << 0 << int(Reply::error);
    QTest::newRow("negative") << "stateChanged" << 32 << -1 << "stateChanged 255 0" << 6 << 0
                              << int(Reply::error);
    QTest::newRow("text") << "stateChanged" << 0 << 4 << "" << 6 << 0 << int(Reply::error);
    QTest::newRow("another method")
        << "stateChange" << 32 << 4 << "" << 6 << 0 << int(Reply::notImplemented);
  }

  void stateChangedTakesTheStateNotifiesAndReplies() {
    QFETCH(QString, method);
    QFETCH(int, kind);
    QFETCH(int, number);
    const channels::EncodableValue argument =
        kind == 32   ? channels::EncodableValue(std::int32_t{number})
        : kind == 64 ? channels::EncodableValue(std::int64_t{number})
                     : channels::EncodableValue(std::to_string(number));
    QFETCH(QString, logLine);
    QFETCH(int, state);
    QFETCH(int, notifications);
    QFETCH(int, reply);
    testing_support::ManualUiLoop loop;
    channels::ChannelMessenger messenger(loop.poster());
    NativeEnd native(messenger);
    HubModel model(messenger);
    QSignalSpy changed(&model, &HubModel::changed);
    if (!logLine.isEmpty()) QTest::ignoreMessage(QtDebugMsg, logLine.toUtf8().constData());
    native.send(method.toStdString(), argument);
    QVERIFY(loop.runUntil([&] { return native.replies[0].has_value(); }, milliseconds(2000)));
    QCOMPARE(int(native.replies[0]->kind), reply);
    QCOMPARE(int(model.state()), state);
    QCOMPARE(changed.count(), notifications);
  }

  void twoIdenticalReportsNotifyTwice() {
    testing_support::ManualUiLoop loop;
    channels::ChannelMessenger messenger(loop.poster());
    NativeEnd native(messenger);
    HubModel model(messenger);
    QSignalSpy changed(&model, &HubModel::changed);
    QTest::ignoreMessage(QtDebugMsg, "stateChanged 0 0");
    QTest::ignoreMessage(QtDebugMsg, "stateChanged 0 0");
    native.send("stateChanged", channels::EncodableValue(std::int32_t{0}));
    native.send("stateChanged", channels::EncodableValue(std::int32_t{0}));
    loop.runUntil([&] { return native.replies[1].has_value(); }, milliseconds(2000));
    QCOMPARE(changed.count(), 2);
  }

  void commandsSendTheirValuesInTheirTypes() {
    testing_support::ManualUiLoop loop;
    channels::ChannelMessenger messenger(loop.poster());
    NativeEnd native(messenger);
    HubModel model(messenger);
    model.startup(HubModel::ScanType::autoScan, ".usw1", "12345678", false);
    model.shutdown();
    loop.runUntil([&] { return native.calls.size() == 3; }, milliseconds(2000));
    QCOMPARE(native.calls.size(), std::size_t{3});
    QCOMPARE(native.calls[1].method, std::string("startup"));
    const auto& list = std::get<channels::EncodableList>(native.calls[1].arguments);
    QCOMPARE(list.size(), std::size_t{5});
    QCOMPARE(std::get<std::int32_t>(list[0]), 3);
    QCOMPARE(std::get<std::string>(list[1]), std::string(".usw1"));
    QCOMPARE(std::get<std::string>(list[2]), std::string("12345678"));
    QCOMPARE(std::get<bool>(list[3]), false);
    QCOMPARE(std::get<bool>(list[4]), false);
    QCOMPARE(native.calls[2].method, std::string("shutdown"));
  }
};

}  // namespace vortane::hub

QTEST_GUILESS_MAIN(vortane::hub::HubModelTest)
#include "hub_model_test.moc"
