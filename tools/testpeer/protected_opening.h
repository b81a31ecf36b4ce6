#pragma once

// The peer's side of the protected exchange's opening: the client's hello (its first four bytes
// already seen to be the magic), the peer's share and confirmation, then the client's
// confirmation, which must hold before any record is read.

#include <memory>
#include <string>

#include "common/net/socket_os.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/exchange/protected_records.h"

namespace vortane::testpeer {

struct OpenedChannel {
  std::unique_ptr<RecordSealer> sealer;  // peer to client
  std::unique_ptr<RecordOpener> opener;  // client to peer
  std::string failure;                   // why the opening failed; empty when it did not
};

// True when the first bytes waiting on `control` are the protected exchange's magic; waits up
// to the request time-out for them.
bool opensWithMagic(net::SocketHandle control);

OpenedChannel answerOpening(net::SocketHandle control, const PinKeys& keys);

}  // namespace vortane::testpeer
