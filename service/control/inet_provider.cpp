#include "service/control/inet_provider.h"

namespace vortane {

int AnyINETProvider::start(std::string /*pin*/) {
  return -1;
}

int AnyINETProvider::stop() {
  return 0;
}

}  // namespace vortane
