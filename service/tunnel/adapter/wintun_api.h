#pragma once

// The driver library's entry points, declared from its documented behaviour, for binding at
// run time. Handles are opaque. Who releases what:
//   an adapter from CreateAdapter/OpenAdapter: CloseAdapter;
//   a session from StartSession: EndSession (its read event goes with it);
//   a packet from ReceivePacket: ReleaseReceivePacket, once;
//   room from AllocateSendPacket: SendPacket, once.
// Failures return null (or FALSE, or 0) with the reason in the thread's last-error value;
// ReceivePacket sets ERROR_NO_MORE_ITEMS when the ring is merely empty.

#include <windows.h>

#include <cstdint>

namespace vortane::wintun {

using Adapter = void*;
using Session = void*;
using LoggerCallback = void(CALLBACK*)(int level, std::uint64_t timestamp, const wchar_t* message);

using CreateAdapterFn = Adapter(WINAPI*)(const wchar_t* name, const wchar_t* tunnelType,
                                         const GUID* requestedGuid);
using CloseAdapterFn = void(WINAPI*)(Adapter adapter);
using OpenAdapterFn = Adapter(WINAPI*)(const wchar_t* name);
// Writes the adapter's 64-bit interface LUID.
using GetAdapterLuidFn = void(WINAPI*)(Adapter adapter, std::uint64_t* luid);
using GetRunningDriverVersionFn = DWORD(WINAPI*)();
using DeleteDriverFn = BOOL(WINAPI*)();
using SetLoggerFn = void(WINAPI*)(LoggerCallback callback);
using StartSessionFn = Session(WINAPI*)(Adapter adapter, DWORD capacity);
using EndSessionFn = void(WINAPI*)(Session session);
using GetReadWaitEventFn = HANDLE(WINAPI*)(Session session);
using ReceivePacketFn = BYTE*(WINAPI*)(Session session, DWORD* packetSize);
using ReleaseReceivePacketFn = void(WINAPI*)(Session session, const BYTE* packet);
using AllocateSendPacketFn = BYTE*(WINAPI*)(Session session, DWORD packetSize);
using SendPacketFn = void(WINAPI*)(Session session, const BYTE* packet);

}  // namespace vortane::wintun
