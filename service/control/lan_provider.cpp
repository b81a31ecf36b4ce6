#include "service/control/lan_provider.h"

namespace vortane {

int AnyLANProvider::start(std::string /*pin*/) {
  return 0;
}

int AnyLANProvider::stop() {
  return 0;
}

}  // namespace vortane
