/*
 * Watches network changes, sleep and sign-in pages on Windows and hands events to the sink from
 * one thread. System callbacks only set an event, and for sleep also queue what happened; the
 * thread wakes, sends queued power events at once and leaves network changes to the timing object.
 * The portal has no callback here and is polled between waits. Subscriptions are made before the
 * thread starts and cancelled before it is told to stop.
 */
#include "service/netwatch/network/network_view_win.h"

#include <netioapi.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "common/log/service_log.h"
#include "common/process/system_library_win.h"
#include "common/result/result.h"
#include "service/netwatch/network_watch.h"
#include "service/netwatch/portal/portal_check_win.h"
#include "service/netwatch/watch_timing.h"

namespace vortane::netwatch {
namespace {

// The power notification as powrprof.dll takes it (declared here: not every tool chain has it).
using PowerCallback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
// The system reads this struct through a bare pointer, so the order and types of its fields must
// stay as they are.
struct PowerSubscription {
  PowerCallback callback;
  PVOID context;
};
using PowerRegisterFn = DWORD(WINAPI*)(DWORD flags, HANDLE recipient, PVOID* registration);
using PowerUnregisterFn = DWORD(WINAPI*)(PVOID registration);
// Tells the register call that the recipient is a callback struct and not a window or service
// handle.
constexpr DWORD kNotifyByCallback = 2;
constexpr std::chrono::milliseconds kPortalCheck{5000};
constexpr ULONG kSuspending = 0x4;
constexpr ULONG kResumedBySystem = 0x12;
constexpr ULONG kResumedByUser = 0x7;

// A Windows event handle, closed when it goes.
class Event {
 public:
  explicit Event(bool manualReset) : handle_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

struct NetworkWatch::Impl {
  Sink sink;
  // Manual reset: once set it stays set, so the stop is seen even if the thread is busy with the
  // sink at that moment.
  Event stop{true};
  // Auto reset: the wait it ends also clears it, and several sets before that wait merge into one
  // wake.
  Event changed{false};
  // Guards powerEvents alone.
  std::mutex powerLock;
  std::deque<WatchEvent> powerEvents;  // filled by the system's thread, emptied by ours
  // The functions are looked up by name at run time, so a system that lacks one loses that notice
  // and the rest of the watch still runs.
  process::SystemLibrary ipHelper{L"iphlpapi.dll"};
  process::SystemLibrary power{L"powrprof.dll"};
  HANDLE notifications[3] = {};
  PowerSubscription subscription{};
  PVOID powerRegistration = nullptr;
  std::thread thread;

  void subscribe();
  void unsubscribe();
  void run();
  void emit(WatchEvent event) { sink(event, readNetworkView()); }
};

namespace {

// Runs on a thread of the system. The context is the event handle itself, so the three callbacks
// touch nothing else of the watch.
void CALLBACK onInterface(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  SetEvent(static_cast<HANDLE>(context));
}
void CALLBACK onRoute(PVOID context, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE) {
  SetEvent(static_cast<HANDLE>(context));
}
void CALLBACK onAddress(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
  SetEvent(static_cast<HANDLE>(context));
}

}  // namespace

void NetworkWatch::Impl::subscribe() {
  const auto interfaces =
      ipHelper.find<decltype(&NotifyIpInterfaceChange)>("NotifyIpInterfaceChange");
  const auto routes = ipHelper.find<decltype(&NotifyRouteChange2)>("NotifyRouteChange2");
  const auto addresses =
      ipHelper.find<decltype(&NotifyUnicastIpAddressChange)>("NotifyUnicastIpAddressChange");
  HANDLE context = changed.get();
  // FALSE asks for no first notice on registering, so subscribing does not look like a change.
  // Each of the three registrations may fail without stopping the others.
  if (interfaces == nullptr ||
      interfaces(AF_UNSPEC, onInterface, context, FALSE, &notifications[0]) != NO_ERROR) {
    servicelog::write("interface changes cannot be watched");
  }
  if (routes == nullptr ||
      routes(AF_UNSPEC, onRoute, context, FALSE, &notifications[1]) != NO_ERROR) {
    servicelog::write("route changes cannot be watched");
  }
  if (addresses == nullptr ||
      addresses(AF_UNSPEC, onAddress, context, FALSE, &notifications[2]) != NO_ERROR) {
    servicelog::write("address changes cannot be watched");
  }
  const auto registerPower = power.find<PowerRegisterFn>("PowerRegisterSuspendResumeNotification");
  // The register call gets the address of this struct, so it is a member and lives as long as the
  // registration.
  subscription.context = this;
  // A lambda without captures converts to the plain function pointer the system wants; the Impl
  // therefore comes in through the context.
  subscription.callback = [](PVOID self, ULONG type, PVOID) -> ULONG {
    auto* impl = static_cast<Impl*>(self);
    if (type != kSuspending && type != kResumedBySystem && type != kResumedByUser) return 0;
    {
      // The sink is not called on the system's thread: the event is queued and our thread woken.
      // The lock ends before SetEvent, so the woken thread need not wait for it.
      const std::lock_guard lock(impl->powerLock);
      impl->powerEvents.push_back(type == kSuspending ? WatchEvent::suspending
                                                      : WatchEvent::resumed);
    }
    SetEvent(impl->changed.get());
    return 0;
  };
  if (registerPower == nullptr ||
      registerPower(kNotifyByCallback, &subscription, &powerRegistration) != ERROR_SUCCESS) {
    powerRegistration = nullptr;
    servicelog::write("sleep and resume cannot be watched");
  }
}

void NetworkWatch::Impl::unsubscribe() {
  const auto cancel = ipHelper.find<decltype(&CancelMibChangeNotify2)>("CancelMibChangeNotify2");
  for (HANDLE& notification : notifications) {
    // An entry is still null when its notify function was not found, and there is nothing to
    // cancel.
    if (notification != nullptr && cancel != nullptr) cancel(notification);
    notification = nullptr;
  }
  const auto unregisterPower =
      power.find<PowerUnregisterFn>("PowerUnregisterSuspendResumeNotification");
  if (powerRegistration != nullptr && unregisterPower != nullptr)
    unregisterPower(powerRegistration);
  powerRegistration = nullptr;
}

void NetworkWatch::Impl::run() {
  WatchTiming timing;
  // Built here and not in Impl, because it starts COM for the thread that constructs it and must
  // end it on the same one.
  PortalCheck portal;
  Portal portalSeen = Portal::unknown;
  // Due at once, so the portal is first asked before the first wait.
  auto portalDue = std::chrono::steady_clock::now();
  // Stop comes first because the wait reports the lowest signalled index: with both set, the watch
  // ends.
  const HANDLE handles[2] = {stop.get(), changed.get()};
  for (;;) {
    if (portal.available() && std::chrono::steady_clock::now() >= portalDue) {
      // The Network List Manager tells no change we could wait for here: it is asked now and then.
      const Portal now = portal.ask();
      // Only a change of the answer is told. The first answer of none differs from unknown and
      // goes out; a later fall from a sign-in page to unknown is told as no sign-in page.
      if (now != portalSeen) {
        portalSeen = now;
        emit(now == Portal::signInRequired ? WatchEvent::signInPage : WatchEvent::noSignInPage);
      }
      // Counted from the end of this question, so time spent in the check or the sink does not
      // shorten the pause.
      portalDue = std::chrono::steady_clock::now() + kPortalCheck;
    }
    auto untilDue = timing.untilDue();
    if (portal.available()) untilDue = std::min(untilDue, kPortalCheck);
    const auto wait = static_cast<DWORD>(untilDue.count());
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, wait);
    if (woke == WAIT_OBJECT_0) return;
    if (woke == WAIT_FAILED) {
      servicelog::write("the network watch cannot wait: " + lastSystemMessage());
      return;
    }
    // The queue is swapped out under the lock and sent after it, so a slow sink does not hold up
    // the system's callback.
    std::deque<WatchEvent> powerNow;
    {
      const std::lock_guard lock(powerLock);
      powerNow.swap(powerEvents);
    }
    for (const WatchEvent event : powerNow) emit(event);
    // Power notices set the same event, so a wake that brought power events is not counted as a
    // network change.
    if (woke == WAIT_OBJECT_0 + 1 && powerNow.empty()) timing.changed();
    // Looked at after each wake, timeouts included, since a due time sets no event.
    for (const WatchEvent event : timing.due()) emit(event);
  }
}

NetworkWatch::NetworkWatch(Sink sink) : impl_(std::make_unique<Impl>()) {
  impl_->sink = std::move(sink);
  // Done before the thread starts: a change that comes in between leaves the event set, and the
  // first wait finds it.
  impl_->subscribe();
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

NetworkWatch::~NetworkWatch() {
  // The callbacks hold the event handle and the Impl pointer, so they are cancelled before either
  // goes away.
  impl_->unsubscribe();
  SetEvent(impl_->stop.get());
  // Waits for a sink call in progress, so the watch must not be destroyed from its own sink.
  impl_->thread.join();
}

}  // namespace vortane::netwatch
