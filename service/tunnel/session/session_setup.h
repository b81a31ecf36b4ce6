#pragma once

// From a TCP connection to a peer to a running tunnel: the sealed control exchange, the choice
// of a data endpoint, the handshake and the adapter. Every step reports its state; every
// failure reports `stoped` with its error code, which ends the service.

#include <string>

#include "common/net/socket_os.h"

namespace vortane {

// Takes over a connected, blocking TCP socket to a peer (only the first peer handed over is
// used; later ones are closed) and runs the whole set-up on the calling thread. Returns once
// the session thread runs.
void beginSession(net::SocketHandle socket);
// The same for a peer found on the local network, whose multicast DNS must stay open.
void beginLocalSession(net::SocketHandle socket);

// The set-up's steps, in order.
int requestCandidates(const std::string& siteId, bool flag);
int openDataPath(const std::string& endpoint, int port);
int runHandshake();

// After a session was lost: the leak rules let only a new set-up pass (the previous peer, the
// service's own traffic, name servers, multicast DNS), the adapter stays, and the next set-up
// reports its states as a reconnect and may fail without ending the run.
void holdTunnelForReconnect();

}  // namespace vortane
