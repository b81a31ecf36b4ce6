#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "common/pipes/pipes.h"
#include "common/pipes/state_codes.h"
#include "service/discovery/inet_provider.h"
#include "service/discovery/lan_provider.h"
#include "service/control/locked_text.h"
#include "service/control/network_follower.h"
#include "service/control/network_gate.h"
#include "service/discovery/oneshot_timer.h"

namespace vortane {

// The values one run of the service keeps for the life of its process.
struct ServiceValues {
  std::atomic<ServiceState> currentState{ServiceState::stoped};
  std::string siteId;
  // Held for as long as the run may have to make its tunnel again; wiped at the user's stop.
  LockedText pin;
  int scanType = 0;
  bool flag = false;
  OneShotTimer fallbackTimer;
  AnyLANProvider lanProvider;
  AnyINETProvider inetProvider;
  // The kept connection of the state reports; only reportState touches it.
  pipes::PipeConnection uiPipeHandle;
  // A loop looks for the peer again after a session was lost; one at a time.
  std::atomic<bool> reconnectorRunning{false};
  // What happens under the tunnel, and the reconnect loop's waits that follow it.
  NetworkGate networkGate;
  NetworkFollower networkFollower{networkGate};
};

ServiceValues& serviceValues();

}  // namespace vortane
