#pragma once

#include "common/json/json_interop.h"
#include "common/json/json_value.h"

namespace vortane {

// Builds a value tree from the events of one parse. Its stack holds the slots that the next
// events fill, the root included. Nesting that would overflow the stack, and running out of
// memory, make the value events refuse and mark the build failed.
class JsonNodeBuilder final : public JsonInterop {
 public:
  static constexpr int kStackSize = 1024;

  explicit JsonNodeBuilder(JsonValue& root);
  bool failed() const { return failed_; }

  bool onObjectBegin() override;
  bool onArrayItem() override;
  bool onKey(const char* name, std::int32_t length) override;
  bool onObjectEnd() override;
  bool onArrayBegin() override;
  bool onArrayEnd() override;
  bool onInt(std::int64_t value) override;
  bool onUint(std::uint64_t value) override;
  bool onDouble(double value) override;
  bool onString(const char* bytes, std::int32_t length) override;
  bool onBool(bool value) override;
  bool onNull() override;

 private:
  bool fail() {
    failed_ = true;
    return false;
  }
  bool push(JsonValue* slot);
  // Removes the top slot, frees its old contents and hands it over; null once failed.
  JsonValue* takeSlot();
  bool beginContainer(JsonKind kind);
  // Fills the top slot with a number or boolean.
  bool storeScalar(JsonKind kind, const JsonValue& value);
  bool endContainer();

  JsonValue* stack_[kStackSize];
  int count_ = 1;
  bool failed_ = false;
};

}  // namespace vortane
