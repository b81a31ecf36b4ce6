#pragma once

#include <atomic>
#include <string>

#include "common/net/socket_os.h"

namespace vortane {

// Lets the peer come to us when no data endpoint answered: listens on one UDP and one TCP port
// of our own IPv6 address, announces address, port and a nonce in a DNS query for a name
// under the gateway domain, and waits up to 10 s for a contact (the nonce echoed over UDP, or
// any TCP connection), or until `stopFlag` is set. 1 with `dataSocket` connected to the
// contact; 0 otherwise, with `dataSocket` closed.
int rendezvous(const std::string& name, net::Socket* dataSocket, const std::atomic<int>& stopFlag);

}  // namespace vortane
