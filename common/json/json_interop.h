#pragma once

#include <cstdint>

namespace vortane {

// The events of one parse, in text order. Every event tells the reader whether to go on;
// the reader heeds the answers of the value events and of onArrayItem only. In onKey and
// onString, `length` counts bytes (-1: up to a zero byte); the bytes are not zero-terminated.
class JsonInterop {
 public:
  virtual ~JsonInterop() = default;
  virtual bool onObjectBegin() = 0;
  virtual bool onArrayItem() = 0;
  virtual bool onKey(const char* name, std::int32_t length) = 0;
  virtual bool onObjectEnd() = 0;
  virtual bool onArrayBegin() = 0;
  virtual bool onArrayEnd() = 0;
  virtual bool onInt(std::int64_t value) = 0;  // a negative integer
  virtual bool onUint(std::uint64_t value) = 0;
  virtual bool onDouble(double value) = 0;  // a number with a fraction or an exponent
  virtual bool onString(const char* bytes, std::int32_t length) = 0;
  virtual bool onBool(bool value) = 0;
  virtual bool onNull() = 0;
};

}  // namespace vortane
