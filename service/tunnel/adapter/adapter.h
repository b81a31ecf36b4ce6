#pragma once

// The virtual adapter: the tunnel's end on this computer. One adapter per process.
//
// Windows: the Wintun driver library (wintun.dll, from the program's own folder or the system
// folder) and the IP Helper. Linux: a TUN device named VORTANE and rtnetlink.
//
// Threads: setupAdapter runs before the packet pump exists; afterwards one thread reads
// (readPacket, waitPacket) and one writes (writePacket); closeAdapter runs after both ended.

#include <array>
#include <cstdint>

namespace vortane {

inline constexpr const char* kAdapterName = "VORTANE";
inline constexpr int kAdapterMtu = 1300;
// The error readPacket leaves when no packet is waiting (Windows' "no more items").
inline constexpr int kRingEmpty = 259;

// Addresses in network byte order.
struct AdapterAddresses {
  std::array<std::uint8_t, 4> clientV4;
  std::array<std::uint8_t, 4> peerV4;
  std::array<std::uint8_t, 16> clientV6;
  std::array<std::uint8_t, 16> peerV6;
};

// Binds the adapter facility once per process: 0 when bound, also when it already was; -1 on
// failure with the system's error value of the failing step still set.
int loadWintun();
// Always 0; releases the binding if there is one.
int unloadWintun();

// Creates the adapter with the client's addresses (/32, /128), the routes to the peer and the
// two default routes through it (metric 1), the DNS servers 1.1.1.1 and 8.8.8.8 and MTU 1300,
// and starts its packet ring. 1 when the adapter and its ring are up; -1 when the facility is
// not bound, the adapter cannot be created or its ring cannot be started. Refused addresses,
// routes or DNS settings do not stop it.
int setupAdapter(const AdapterAddresses& addresses);

// Takes the next packet: its length, or `capacity` when it was longer and has been cut (the
// rest is dropped, the next call gets the next packet). -1 when no packet was taken;
// lastAdapterError() then tells why: kRingEmpty when none is waiting.
int readPacket(std::uint8_t* buffer, int capacity);
int lastAdapterError();

// Queues one packet for the system: `length`, or -1 when there was no room (it is dropped).
int writePacket(const std::uint8_t* data, int length);

// Queues one packet like writePacket, but it may be held back to go to the system together
// with the packets queued after it, until flushPackets(). `length`, or -1 when it was dropped.
int queuePacket(const std::uint8_t* data, int length);
// Hands every packet still held to the system.
void flushPackets();

// Waits up to `milliseconds` for a packet: 0 when the time ran out, 1 when one is waiting (or
// the wait failed).
int waitPacket(int milliseconds);

// The adapter's interface LUID on Windows, once set up; 0 elsewhere (Linux names it instead).
std::uint64_t adapterLuid();

// Ends the ring and removes the adapter, with its addresses and routes. Harmless when there is
// none.
void closeAdapter();

}  // namespace vortane
