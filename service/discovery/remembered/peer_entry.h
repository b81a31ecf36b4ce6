#pragma once

// What is remembered of the peer a network served: where it answered (address and port),
// whether it is a phone on the local network, its name, whether it spoke the protected
// exchange, and the site a gateway served. One line of plain words; names in hexadecimal.

#include <optional>
#include <string>

#include "service/tunnel/session/session_host.h"

namespace vortane {

std::string peerEntry(const LastPeer& peer, const std::string& site);
// The peer of an entry, marked as found before, for a run with `site`: none when the entry is
// damaged or names a gateway of another site (a phone serves every site).
std::optional<LastPeer> peerOfEntry(const std::string& entry, const std::string& site);

}  // namespace vortane
