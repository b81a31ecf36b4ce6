#pragma once

#include <string>

namespace vortane::hostsim {

// The tunnel service program of this build, beside the running program.
std::string serviceProgramPath();

}  // namespace vortane::hostsim
