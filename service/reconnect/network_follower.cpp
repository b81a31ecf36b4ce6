/*
 * Translates network events into calls on the running session and on the reconnect gate. last_
 * holds the view the next change is judged against, and is replaced on each change and resume. The
 * order of calls matters: the gate learns the state of the network or the sleep before the session
 * is ended, and is told of a change only after that.
 */
#include "service/reconnect/network_follower.h"

#include <cstring>
#include <string>

#include "common/log/service_log.h"
#include "common/net/socket_system.h"
#include "service/tunnel/adapter/adapter.h"

namespace vortane {
namespace {

// An empty address, or one of another family, leaves the view at its defaults. The bytes are
// copied in network order.
netwatch::AddressView addressOf(const net::SocketAddress& address) {
  netwatch::AddressView view;
  if (address.length == 0) return view;
  if (address.family() == AF_INET) {
    view.family = 4;
    std::memcpy(view.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_addr,
                4);
  } else if (address.family() == AF_INET6) {
    view.family = 6;
    std::memcpy(view.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_addr,
                16);
  }
  return view;
}

}  // namespace

void NetworkFollower::begin(const netwatch::NetworkView& view) {
  last_ = view;
  gate_.setUsable(netwatch::usable(last_, kAdapterName));
}

void NetworkFollower::start() {
  // This comes before the watch exists, because its thread then uses last_ without a lock.
  begin(netwatch::readNetworkView());
  watch_ = std::make_unique<netwatch::NetworkWatch>(
      [this](netwatch::WatchEvent event, const netwatch::NetworkView& view) {
        onEvent(event, view);
      });
}

void NetworkFollower::onEvent(netwatch::WatchEvent event, const netwatch::NetworkView& view) {
  switch (event) {
    case netwatch::WatchEvent::changed:
      onChange(view);
      return;
    case netwatch::WatchEvent::suspending:
      servicelog::write(netwatch::watchEventText(event));
      // No resend count runs across a sleep: the session ends here and is made anew after it.
      gate_.setAsleep(true);
      // The gate was told of the sleep first, so the loss does not call for an attempt while going
      // down.
      session_.lose(PumpEnd::asleep);
      return;
    case netwatch::WatchEvent::resumed:
      servicelog::write(netwatch::watchEventText(event));
      // No verdict is asked for, since the session is ended whatever the network looks like now.
      last_ = view;
      gate_.setUsable(netwatch::usable(view, kAdapterName));
      session_.lose(PumpEnd::wokeUp);
      gate_.setAsleep(false);
      // A sleep found only by comparing clocks had no suspending event, so setAsleep(false) may
      // alter nothing; this call still reports the change.
      gate_.changed();
      return;
    case netwatch::WatchEvent::signInPage:
    case netwatch::WatchEvent::noSignInPage:
      servicelog::write(netwatch::watchEventText(event));
      session_.signInPage(event == netwatch::WatchEvent::signInPage);
      return;
  }
}

void NetworkFollower::onChange(const netwatch::NetworkView& view) {
  const DataPathFacts facts = session_.pathFacts();
  const netwatch::SessionPath path{kAdapterName, facts.underlay, addressOf(facts.local)};
  const netwatch::NetworkVerdict verdict = netwatch::judgeChange(last_, view, path);
  // Replaced only after the verdict, which needs the old view and the new one.
  last_ = view;
  // Done even when the session is kept, and before any loss, so that a new set-up finds the
  // current way out.
  session_.followUnderlay(netwatch::defaultDevice(view, kAdapterName));
  gate_.setUsable(verdict != netwatch::NetworkVerdict::noNetwork);
  // The session's path still holds, so neither it nor a waiting attempt is disturbed.
  if (verdict == netwatch::NetworkVerdict::keep) return;
  servicelog::write(std::string("the network changed: ") + netwatch::verdictText(verdict));
  session_.lose(verdict == netwatch::NetworkVerdict::noNetwork ? PumpEnd::networkGone
                                                               : PumpEnd::networkChanged);
  gate_.changed();
}

}  // namespace vortane
