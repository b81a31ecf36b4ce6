#include <winsock2.h>

#include "common/net/socket_library.h"

namespace vortane {

void startSocketLibrary() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

}  // namespace vortane
