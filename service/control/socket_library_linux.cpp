#include "service/control/socket_library.h"

namespace vortane {

void startSocketLibrary() {}

}  // namespace vortane
