#include "common/process/process_parts.h"

namespace vortane::process {

std::string runningProgramFolder() {
  const std::string path = runningProgramPath();
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace vortane::process
