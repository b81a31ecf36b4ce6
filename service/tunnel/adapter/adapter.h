#pragma once

// The virtual adapter: the tunnel's end on this computer.
//
// The facility is bound once per run (AdapterLibrary, unbound when it goes); each adapter made
// with it is an object that removes the adapter, with its addresses, routes and DNS settings,
// when it goes. Windows: the Wintun driver library (wintun.dll, from the program's own folder
// or the system folder) and the IP Helper. Linux: a TUN device named VORTANE and rtnetlink.
//
// Threads: an adapter is made before the packet pump exists; afterwards one thread reads
// (read, readHandle) and one writes (write, queue, flush); it is destroyed after both ended.

#include <array>
#include <cstdint>
#include <memory>

#include "common/result/result.h"

namespace vortane {

inline constexpr const char* kAdapterName = "VORTANE";
inline constexpr int kAdapterMtu = 1300;

// What read() returns instead of a length.
inline constexpr int kNoPacket = -1;       // none is waiting
inline constexpr int kAdapterFailed = -2;  // the adapter cannot be read (its cause is logged)

// Addresses in network byte order.
struct AdapterAddresses {
  std::array<std::uint8_t, 4> clientV4;
  std::array<std::uint8_t, 4> peerV4;
  std::array<std::uint8_t, 16> clientV6;
  std::array<std::uint8_t, 16> peerV6;

  bool operator==(const AdapterAddresses&) const = default;
};

class Adapter {
 public:
  virtual ~Adapter() = default;

  // Takes the next packet: its length, or `capacity` when it was longer and has been cut (the
  // rest is dropped, the next call gets the next packet); kNoPacket or kAdapterFailed.
  virtual int read(std::uint8_t* buffer, int capacity) = 0;
  // Hands one packet to the system: `length`, or -1 when there was no room (it is dropped).
  virtual int write(const std::uint8_t* data, int length) = 0;
  // Like write, but the packet may be held back to go to the system together with those
  // queued after it, until flush().
  virtual int queue(const std::uint8_t* data, int length) { return write(data, length); }
  virtual void flush() {}
  // What to wait on for packets beside other handles (common/threads/wait_handles.h): ready
  // while packets wait. The reader reads until read() says kNoPacket before it waits.
  virtual std::intptr_t readHandle() const = 0;
  // The interface LUID on Windows; 0 where the system names adapters instead.
  virtual std::uint64_t luid() const { return 0; }
};

class AdapterLibrary {
 public:
  // The facility bound, or why not (adapterFailed, with the system's words).
  static Result<std::unique_ptr<AdapterLibrary>> bind();
  virtual ~AdapterLibrary() = default;

  // Creates the adapter with the client's addresses (/32, /128), the routes to the peer and the
  // two default routes through it (metric 1), the DNS servers 1.1.1.1 and 8.8.8.8 and MTU 1300,
  // and starts its packet ring. Fails (adapterFailed) when the adapter or its ring cannot be
  // made; refused addresses, routes or DNS settings are logged and do not stop it.
  virtual Result<std::unique_ptr<Adapter>> create(const AdapterAddresses& addresses) = 0;
};

}  // namespace vortane
