#include <sys/socket.h>
#include <unistd.h>

#include "host/inspector/peer_user.h"

namespace vortane::inspector {

bool peerIsThisUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return false;
  }
  return peer.uid == geteuid();
}

}  // namespace vortane::inspector
