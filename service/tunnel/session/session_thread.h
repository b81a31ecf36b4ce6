#pragma once

#include "service/tunnel/pump/packet_pump.h"

namespace vortane {

// The session thread's body: runs the packet pump over the data socket and the adapter until
// the session ends, then takes the tunnel down and ends the service (`stopping`, `stoped`).
void runSession();

// Ends a running session as lost for `cause` (what happened under the tunnel): the tunnel is
// held and the host looks for the peer again. Nothing happens when no session runs.
void loseSession(PumpEnd cause);

// Ends a running session: sets the stop flag and waits for the session thread, which ends the
// process. Returns at once when no data path is open.
void stopSession();

}  // namespace vortane
