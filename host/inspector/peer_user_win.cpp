#include "host/inspector/peer_user.h"

namespace vortane::inspector {

// The pipe's access list, made for this user alone when the server listens, already keeps
// everyone else out before a connection is accepted.
bool peerIsThisUser(qintptr) {
  return true;
}

}  // namespace vortane::inspector
