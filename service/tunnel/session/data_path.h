#pragma once

// The way a session's data leaves the computer, as the network watch needs to see and move it.

#include <string>

#include "common/net/socket_os.h"

namespace vortane {

struct DataPathFacts {
  std::string underlay;      // the device set-ups leave through; empty before the first one
  net::SocketAddress local;  // the running session's own address; length 0 when none runs
};

DataPathFacts dataPathFacts();

// The network's way out moved to `device`: later set-ups leave through it. Nothing changes
// before a first data path chose a device.
void followUnderlay(const std::string& device);

// Notes the device of a data path just opened, if none was noted yet.
void noteUnderlay(const std::string& device);

// Notes the running session's own address (a length of 0 when it ended).
void noteSessionLocal(const net::SocketAddress& local);

}  // namespace vortane
