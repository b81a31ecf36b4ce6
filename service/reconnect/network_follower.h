#pragma once

// What the service does with what happens under its tunnel: a running session whose path is
// gone, or that a sleep interrupts, is ended as lost (the reconnect loop makes a new one at
// once); the reconnect loop's gate follows the network; set-ups leave by the network's current
// way out. Fed by the network watch it owns, or by a test.

#include <functional>
#include <memory>
#include <string>

#include "service/netwatch/network/network_verdict.h"
#include "service/netwatch/network_watch.h"
#include "service/reconnect/reconnect_loop.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/held_tunnel.h"

namespace vortane {

// The run as the follower sees it: the way its session's data leaves, a move of the network's
// way out, the end of a running session as lost, and what the system's check says of a sign-in
// page on the network.
struct FollowedSession {
  std::function<DataPathFacts()> pathFacts;
  std::function<void(const std::string& device)> followUnderlay;
  std::function<void(PumpEnd cause)> lose;
  std::function<void(bool signInPage)> signInPage;
};

class NetworkFollower {
 public:
  NetworkFollower(FollowedSession session, GateEvents& gate)
      : session_(std::move(session)), gate_(gate) {}

  // Starts watching; the network as it is now is what later changes are judged against.
  void start();
  // Stops watching; the watch's thread is joined.
  void stop() { watch_.reset(); }

  // `view` is the network just after the event. From the watch's thread only, once started.
  void onEvent(netwatch::WatchEvent event, const netwatch::NetworkView& view);
  // The network as it was first seen (tests that feed events call this instead of start).
  void begin(const netwatch::NetworkView& view);

 private:
  void onChange(const netwatch::NetworkView& view);

  const FollowedSession session_;
  GateEvents& gate_;
  netwatch::NetworkView last_;
  std::unique_ptr<netwatch::NetworkWatch> watch_;
};

}  // namespace vortane
