#include "service/tunnel/pump/packet_device.h"

#include "service/tunnel/adapter/adapter.h"

namespace vortane {

int AdapterDevice::read(std::uint8_t* buffer, int capacity) {
  return readPacket(buffer, capacity);
}
int AdapterDevice::lastError() {
  return lastAdapterError();
}
int AdapterDevice::write(const std::uint8_t* data, int length) {
  return queuePacket(data, length);
}
void AdapterDevice::flush() {
  flushPackets();
}
int AdapterDevice::wait(int milliseconds) {
  return waitPacket(milliseconds);
}

}  // namespace vortane
