#include <cstdio>

#include "common/net/socket_library.h"
#include "common/pipes/pipes.h"
#include "service/control/command_line.h"
#include "service/control/lifecycle.h"
#include "service/tunnel/adapter/adapter.h"

// The tunnel service: one run is one connection attempt. It reports its states on the UI pipe
// and takes commands on its own command pipe until it is told to stop or the tunnel ends.
int main(int argc, char** argv) {
  vortane::startSocketLibrary();
  if (argc != 5) return -1;
  if (vortane::loadWintun() != 0) return -1;
  // Unbuffered: no copy of the PIN waits in a stream buffer. Standard input through stdio, not
  // iostreams, whose locale set-up alone keeps more than half a megabyte resident.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  const auto arguments = vortane::parseArguments(argc, argv, [] { return std::fgetc(stdin); });
  if (vortane::startDiscovery(arguments->scanType, arguments->siteId, arguments->pin,
                              arguments->flag) != 0) {
    return -1;
  }
  vortane::pipes::servePipe(vortane::pipes::kCommandPipe, vortane::onCommand, nullptr);
  vortane::runStopSequence();
}
