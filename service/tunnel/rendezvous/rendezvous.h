#pragma once

#include <atomic>
#include <string>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/stop_event.h"
#include "common/threads/thread_set.h"
#include "service/tunnel/crypto/random_source.h"

namespace vortane {

// Lets the peer come to us when no data endpoint answered: listens on one UDP and one TCP port
// of our own IPv6 address, announces address, port and a nonce in a DNS query for a name
// under the gateway domain, and waits up to 10 s for a contact (the nonce echoed over UDP, or
// any TCP connection), or until `cancelled` is set. The data socket connected to the contact,
// or why there is none (dataPathFailed). The nonce comes from `random`: without a fresh one
// there is no rendezvous. The announcement runs on a thread of `announcements`, which may
// outlast the rendezvous by the resolver's time-out.
Result<net::Socket> rendezvous(const std::string& name, const StopEvent& cancelled,
                               RandomSource& random, ThreadSet& announcements);

}  // namespace vortane
