// A stand-in for the adapter driver library, written from its documented behaviour, for the
// Windows tests. Its packet rings cross a loopback UDP socket, so a test can play the system:
//
//   WINTUN_DOUBLE_PORT  the test's UDP port on 127.0.0.1. At session start the double sends it
//                       one empty datagram, so the test learns where to send packets "from the
//                       system"; every packet the program sends arrives there as a datagram.
//   WINTUN_DOUBLE_FAIL  "create": creating an adapter fails; "session": the ring does not start.

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kLargestPacket = 65535;

struct DoubleAdapter {
  std::uint64_t luid = 0x0123456789ABCDEFull;
};

struct DoubleSession {
  SOCKET socket = INVALID_SOCKET;
  WSAEVENT readable = WSA_INVALID_EVENT;
};

std::string environment(const char* name) {
  char value[64];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length == 0 || length >= sizeof(value) ? std::string() : std::string(value, length);
}

bool failing(const char* step) {
  return environment("WINTUN_DOUBLE_FAIL") == step;
}

void endSession(DoubleSession* session) {
  if (session->socket != INVALID_SOCKET) closesocket(session->socket);
  if (session->readable != WSA_INVALID_EVENT) WSACloseEvent(session->readable);
  delete session;
}

// A socket on loopback that exchanges datagrams with the test's port.
DoubleSession* connectRings() {
  const std::string port = environment("WINTUN_DOUBLE_PORT");
  WSADATA data;
  if (port.empty() || WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  auto* session = new DoubleSession;
  sockaddr_in test{};
  test.sin_family = AF_INET;
  test.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  test.sin_port = htons(static_cast<u_short>(std::atoi(port.c_str())));
  session->socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  session->readable = WSACreateEvent();
  if (session->socket == INVALID_SOCKET || session->readable == WSA_INVALID_EVENT ||
      connect(session->socket, reinterpret_cast<sockaddr*>(&test), sizeof(test)) != 0 ||
      WSAEventSelect(session->socket, session->readable, FD_READ) != 0 ||
      send(session->socket, "", 0, 0) != 0) {
    endSession(session);
    return nullptr;
  }
  return session;
}

}  // namespace

extern "C" {

void* WINAPI WintunCreateAdapter(const wchar_t*, const wchar_t*, const GUID*) {
  if (failing("create")) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return new DoubleAdapter;
}

void WINAPI WintunCloseAdapter(void* adapter) {
  delete static_cast<DoubleAdapter*>(adapter);
}

void* WINAPI WintunOpenAdapter(const wchar_t*) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

void WINAPI WintunGetAdapterLUID(void* adapter, std::uint64_t* luid) {
  *luid = static_cast<DoubleAdapter*>(adapter)->luid;
}

DWORD WINAPI WintunGetRunningDriverVersion() {
  return 0x000E0001;
}

BOOL WINAPI WintunDeleteDriver() {
  return TRUE;
}

void WINAPI WintunSetLogger(void*) {}

void* WINAPI WintunStartSession(void*, DWORD) {
  if (failing("session")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DoubleSession* session = connectRings();
  if (session == nullptr) SetLastError(ERROR_NOT_READY);
  return session;
}

void WINAPI WintunEndSession(void* session) {
  endSession(static_cast<DoubleSession*>(session));
}

HANDLE WINAPI WintunGetReadWaitEvent(void* session) {
  return static_cast<DoubleSession*>(session)->readable;
}

BYTE* WINAPI WintunReceivePacket(void* opaque, DWORD* size) {
  auto* session = static_cast<DoubleSession*>(opaque);
  // Reset first: a datagram that arrives after this signals the event again.
  WSAResetEvent(session->readable);
  auto* packet = static_cast<BYTE*>(std::malloc(kLargestPacket));
  const int length =
      packet == nullptr ? -1
                        : recv(session->socket, reinterpret_cast<char*>(packet), kLargestPacket, 0);
  if (length <= 0) {
    std::free(packet);
    // An empty datagram is the test removing the adapter: the ring ends as the driver's does.
    const bool ended = length == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
    SetLastError(ended ? ERROR_HANDLE_EOF : ERROR_NO_MORE_ITEMS);
    return nullptr;
  }
  *size = static_cast<DWORD>(length);
  return packet;
}

void WINAPI WintunReleaseReceivePacket(void*, const BYTE* packet) {
  std::free(const_cast<BYTE*>(packet));
}

BYTE* WINAPI WintunAllocateSendPacket(void*, DWORD size) {
  // The room carries its size in front, for the send.
  auto* room = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + size));
  if (room == nullptr) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  std::memcpy(room, &size, sizeof(DWORD));
  return room + sizeof(DWORD);
}

void WINAPI WintunSendPacket(void* opaque, const BYTE* packet) {
  auto* session = static_cast<DoubleSession*>(opaque);
  BYTE* room = const_cast<BYTE*>(packet) - sizeof(DWORD);
  DWORD size = 0;
  std::memcpy(&size, room, sizeof(DWORD));
  send(session->socket, reinterpret_cast<const char*>(packet), static_cast<int>(size), 0);
  std::free(room);
}

}  // extern "C"
