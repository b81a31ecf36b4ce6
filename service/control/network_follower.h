#pragma once

// What the service does with what happens under its tunnel: a running session whose path is
// gone, or that a sleep interrupts, is ended as lost (the reconnect loop makes a new one at
// once); the reconnect loop's waits follow the network; set-ups leave by the network's current
// way out.

#include <memory>

#include "service/control/network_gate.h"
#include "service/netwatch/network_watch.h"

namespace vortane {

class NetworkFollower {
 public:
  explicit NetworkFollower(NetworkGate& gate) : gate_(gate) {}

  // Starts watching; the network as it is now is what later changes are judged against.
  void start();
  void onEvent(netwatch::WatchEvent event, const netwatch::NetworkView& view);

 private:
  void onChange(const netwatch::NetworkView& view);

  NetworkGate& gate_;
  netwatch::NetworkView last_;  // only the watch's thread touches it once started
  std::unique_ptr<netwatch::NetworkWatch> watch_;
};

}  // namespace vortane
