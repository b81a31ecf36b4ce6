#pragma once

// The values that cross the method channel between the user interface and the native bridge:
// nothing, a truth value, 32- and 64-bit integers, a double, UTF-8 text, or a list of these.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vortane::channels {

struct EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, EncodableList>;

struct EncodableValue : EncodableVariant {
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
};

}  // namespace vortane::channels
