#include "service/control/service_values.h"

namespace vortane {

ServiceValues& serviceValues() {
  static ServiceValues values;
  return values;
}

}  // namespace vortane
