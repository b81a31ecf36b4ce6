// The driver library's 14 entry points, written from their documented behaviour. Only the
// binding is exercised so far: every adapter request fails as a missing driver would.

#include <windows.h>

#include <cstdint>

extern "C" {

void* WintunCreateAdapter(const wchar_t*, const wchar_t*, const GUID*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
void WintunCloseAdapter(void*) {}
void* WintunOpenAdapter(const wchar_t*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
void WintunGetAdapterLUID(void*, std::uint64_t* luid) {
  *luid = 0;
}
DWORD WintunGetRunningDriverVersion() {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}
BOOL WintunDeleteDriver() {
  return TRUE;
}
void WintunSetLogger(void*) {}
void* WintunStartSession(void*, DWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}
void WintunEndSession(void*) {}
HANDLE WintunGetReadWaitEvent(void*) {
  return nullptr;
}
BYTE* WintunReceivePacket(void*, DWORD* size) {
  *size = 0;
  SetLastError(ERROR_NO_MORE_ITEMS);
  return nullptr;
}
void WintunReleaseReceivePacket(void*, const BYTE*) {}
BYTE* WintunAllocateSendPacket(void*, DWORD) {
  SetLastError(ERROR_BUFFER_OVERFLOW);
  return nullptr;
}
void WintunSendPacket(void*, const BYTE*) {}

}  // extern "C"
