#include "common/json/json_node_builder.h"

namespace vortane {

JsonNodeBuilder::JsonNodeBuilder(JsonValue& root) : stack_{&root} {}

bool JsonNodeBuilder::push(JsonValue* slot) {
  if (slot == nullptr || count_ == kStackSize) return fail();
  stack_[count_++] = slot;
  return true;
}

JsonValue* JsonNodeBuilder::takeSlot() {
  if (failed_ || count_ == 0) {
    fail();
    return nullptr;
  }
  JsonValue* slot = stack_[--count_];
  freeValue(*slot);
  *slot = JsonValue{};
  return slot;
}

bool JsonNodeBuilder::beginContainer(JsonKind kind) {
  if (failed_ || count_ == 0) return fail();
  JsonValue* slot = stack_[count_ - 1];
  freeValue(*slot);
  *slot = JsonValue{};
  slot->kind = kind;
  return true;
}

bool JsonNodeBuilder::endContainer() {
  if (failed_ || count_ == 0) return fail();
  --count_;
  return true;
}

bool JsonNodeBuilder::onObjectBegin() {
  return beginContainer(jsonObject);
}
bool JsonNodeBuilder::onArrayBegin() {
  return beginContainer(jsonArray);
}
bool JsonNodeBuilder::onObjectEnd() {
  return endContainer();
}
bool JsonNodeBuilder::onArrayEnd() {
  return endContainer();
}

bool JsonNodeBuilder::onKey(const char* name, std::int32_t length) {
  if (failed_ || count_ == 0) return fail();
  return push(addMember(*stack_[count_ - 1], name, length, sharedJsonNull(), false));
}

bool JsonNodeBuilder::onArrayItem() {
  if (failed_ || count_ == 0 || count_ == kStackSize) return fail();
  return push(appendItem(*stack_[count_ - 1]));
}

bool JsonNodeBuilder::storeScalar(JsonKind kind, const JsonValue& value) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  *slot = value;
  slot->kind = kind;
  return true;
}

bool JsonNodeBuilder::onInt(std::int64_t value) {
  JsonValue scalar;
  scalar.data.intValue = value;
  return storeScalar(jsonInt, scalar);
}

bool JsonNodeBuilder::onUint(std::uint64_t value) {
  JsonValue scalar;
  scalar.data.uintValue = value;
  return storeScalar(jsonUint, scalar);
}

bool JsonNodeBuilder::onDouble(double value) {
  JsonValue scalar;
  scalar.data.realValue = value;
  return storeScalar(jsonReal, scalar);
}

bool JsonNodeBuilder::onString(const char* bytes, std::int32_t length) {
  JsonValue* slot = takeSlot();
  if (slot == nullptr) return false;
  return setString(*slot, bytes, length) || fail();
}

bool JsonNodeBuilder::onBool(bool value) {
  JsonValue scalar;
  scalar.data.boolean = value;
  return storeScalar(jsonBool, scalar);
}

bool JsonNodeBuilder::onNull() {
  return takeSlot() != nullptr;
}

}  // namespace vortane
