#include "common/text/decimal_number.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vortane::text {

int readNumber(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace vortane::text
