#include <cstddef>

#include "common/net/datagram_reader.h"

namespace vortane::net {

int DatagramReader::receiveSingles(Datagram* views, int count) {
  int capacity = 0;
  for (int i = 0; i < count; ++i)
    capacity = views[i].length > capacity ? views[i].length : capacity;
  const std::size_t needed = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(count);
  if (singles_.size() < needed) singles_.resize(needed);
  for (int i = 0; i < count; ++i) {
    views[i].data =
        singles_.data() + static_cast<std::size_t>(capacity) * static_cast<std::size_t>(i);
  }
  return receiveBatch(socket_, views, count);
}

}  // namespace vortane::net
