#include <cerrno>
#include <cstring>

#include "common/result/result.h"

namespace vortane {

std::string systemMessage(int error) {
  char buffer[256];
  // The GNU form: it returns the text, which need not be in `buffer`.
  return ::strerror_r(error, buffer, sizeof(buffer));
}

std::string lastSystemMessage() {
  return systemMessage(errno);
}

}  // namespace vortane
