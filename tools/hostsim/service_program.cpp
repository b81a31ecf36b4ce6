#include "tools/hostsim/service_program.h"

#include "tools/hostsim/child_process.h"

namespace vortane::hostsim {

std::string serviceProgramPath() {
  return programDirectory() + "/" + VORTANE_SERVICE_FILE;
}

}  // namespace vortane::hostsim
