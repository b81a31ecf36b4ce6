/*
 * Watches kernel network changes, sleep and sign-in pages from one thread and hands events to the
 * sink. The thread waits in poll on four descriptors; sleep and portal signals are handled by
 * their helpers, while kernel changes are only noted in the timing object, which later says what
 * is due. Each event carries a view read at that moment. The destructor wakes the thread through
 * the stop descriptor and joins it.
 */
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "common/log/service_log.h"
#include "common/net/unique_fd.h"
#include "common/result/result.h"
#include "service/netwatch/network_watch.h"
#include "service/netwatch/portal/portal_signal_linux.h"
#include "service/netwatch/sleep/sleep_signal_linux.h"
#include "service/netwatch/watch_timing.h"

namespace vortane::netwatch {
namespace {

// Links, addresses and routes of both families, as the kernel changes them.
int openChangeSocket() {
  // Non-blocking, because drain() reads until nothing is left and would otherwise hang the watch
  // on an empty queue.
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads everything queued; the content does not matter, the whole view is read again.
void drain(int fd) {
  std::array<std::uint8_t, 16384> buffer{};
  // An empty queue ends the loop with EAGAIN, and so does any other error; poll reports the socket
  // again if messages remain.
  while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
  }
}

}  // namespace

struct NetworkWatch::Impl {
  Sink sink;
  net::UniqueFd stop{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  net::UniqueFd changes{openChangeSocket()};
  std::thread thread;

  void run();
  void emit(WatchEvent event) { sink(event, readNetworkView()); }
};

void NetworkWatch::Impl::run() {
  // Both helpers live on this thread's stack and their callbacks use this Impl, which stays alive
  // because the destructor joins the thread before releasing it.
  SleepSignal sleep([this](bool goingToSleep) {
    emit(goingToSleep ? WatchEvent::suspending : WatchEvent::resumed);
  });
  PortalSignal portal([this](Portal now) {
    emit(now == Portal::signInRequired ? WatchEvent::signInPage : WatchEvent::noSignInPage);
  });
  WatchTiming timing;
  for (;;) {
    // Descriptors and event masks are asked for anew in each round, so a helper may change them in
    // between. Poll skips a negative descriptor, so without the change socket the other sources
    // still work.
    std::array<pollfd, 4> fds{{{stop.get(), POLLIN, 0},
                               {changes.get(), POLLIN, 0},
                               {sleep.fd(), sleep.events(), 0},
                               {portal.fd(), portal.events(), 0}}};
    // After EINTR the revents are still 0, and the round goes on to look only at what is due.
    if (::poll(fds.data(), fds.size(), static_cast<int>(timing.untilDue().count())) < 0 &&
        errno != EINTR) {
      servicelog::write("the network watch cannot wait: " + lastSystemMessage());
      return;
    }
    // Looked at first, so a round that finds the stop set emits nothing more.
    if (fds[0].revents != 0) return;
    if (fds[2].revents != 0) sleep.process();
    if (fds[3].revents != 0) portal.process();
    if (fds[1].revents != 0) {
      drain(changes.get());
      timing.changed();
    }
    // Runs after a timeout as well, since a due time makes no descriptor ready.
    for (const WatchEvent event : timing.due()) emit(event);
  }
}

NetworkWatch::NetworkWatch(Sink sink) : impl_(std::make_unique<Impl>()) {
  impl_->sink = std::move(sink);
  if (impl_->changes.get() < 0) servicelog::write("network changes cannot be watched");
  // Without a way to end the watch it is not started: the session then simply goes unwatched.
  if (impl_->stop.get() < 0) {
    servicelog::write("the network watch cannot start: " + lastSystemMessage());
    return;
  }
  // Comes last: the thread uses the sink and the stop descriptor from its start. The raw pointer
  // stays valid when the constructor returns, as Impl sits on the heap.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

NetworkWatch::~NetworkWatch() {
  // There is no thread when the constructor gave up for want of a stop descriptor.
  if (!impl_->thread.joinable()) return;
  const std::uint64_t one = 1;
  // An eventfd counter this far from its limit always takes one more.
  if (::write(impl_->stop.get(), &one, sizeof(one)) != sizeof(one)) {
    servicelog::write("the network watch could not be told to end: " + lastSystemMessage());
  }
  // Waits for a sink call in progress. The sink must not destroy the watch itself, since a thread
  // cannot join itself.
  impl_->thread.join();
}

}  // namespace vortane::netwatch
