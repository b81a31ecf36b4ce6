#pragma once

#include <cstdint>

namespace vortane {

// The numbers travel over the UI pipe, through the bridge and into the user interface.
enum ServiceState : std::int32_t {
  discovering = 0,
  configing = 1,
  choosing = 2,
  starting = 3,
  started = 4,
  stopping = 5,
  stoped = 6,
};

// A nonzero code only ever comes with `stoped`.
enum ServiceErrorCode : std::int32_t {
  none = 0,
  controlFailed = 1,
  answerRefused = 2,
  adapterFailed = 3,
  dataPathFailed = 4,
};

// State in bits 0-7, error code in bits 8-31.
constexpr std::int32_t stateMessage(std::int32_t state, std::int32_t error) {
  return state + error * 256;
}
constexpr std::int32_t messageState(std::int32_t message) {
  return message & 0xFF;
}
constexpr std::int32_t messageError(std::int32_t message) {
  return message >> 8;
}

}  // namespace vortane
