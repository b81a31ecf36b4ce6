#pragma once

#include <string>

namespace vortane {

// Lets the peer come to us when no data endpoint answered: listens on one UDP and one TCP port
// of our own IPv6 address, announces address, port and a nonce in a DNS query for a name
// under the gateway domain, and waits up to 10 s for a contact (the nonce echoed over UDP, or
// any TCP connection). 1 with the data socket connected to the contact; 0 otherwise, with no
// data socket.
int rendezvous(const std::string& name);

}  // namespace vortane
