#include "common/net/socket_library.h"

namespace vortane {

void startSocketLibrary() {}

}  // namespace vortane
