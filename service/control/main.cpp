#include <memory>

#include "common/log/service_log.h"
#include "common/net/socket_library.h"
#include "common/pipes/pipes.h"
#include "common/process/process_parts.h"
#include "service/control/command_gate.h"
#include "service/control/command_line.h"
#include "service/control/service_run.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/session/tunnel_system.h"

// The tunnel service: one run is one connection attempt. It reports its states on the UI pipe
// and takes commands on its own command pipe until it is told to stop or the run ends by
// itself. Only here does the process end.
int main(int argc, char** argv) {
  vortane::startSocketLibrary();
  if (argc != 5) return -1;
  const auto library = vortane::AdapterLibrary::bind();
  if (!library.ok()) {
    vortane::servicelog::write("the adapter facility cannot be bound: " +
                               library.failure().message);
    return -1;
  }
  // Straight from the system into locked memory: no stream buffer holds a byte of the PIN.
  auto arguments = vortane::parseArguments(argc, argv, vortane::process::readStandardInputByte);
  vortane::SystemTunnel system(*library.value());
  vortane::ServiceRun run(system, *arguments);
  if (!run.start()) return -1;
  const auto commands = std::make_shared<vortane::CommandGate>(run);
  vortane::pipes::servePipe(vortane::pipes::kCommandPipe,
                            [commands](std::int32_t value) { commands->deliver(value); });
  commands->close();
  return run.stop();
}
