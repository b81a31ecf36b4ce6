#pragma once

// What outlives one session while the run makes its tunnel again: the adapter with its
// addresses, routes and DNS servers, the leak rules, and the way set-ups leave the computer.
// A set-up fills it, the session thread switches it to reconnecting, the run releases it.
// The network watch reads and moves the way out from its own thread, hence the lock.

#include <memory>
#include <mutex>
#include <string>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/firewall/leak_guard.h"
#include "service/tunnel/session/tunnel_system.h"

namespace vortane {

// The way a session's data leaves the computer, as the network watch needs to see it.
struct DataPathFacts {
  std::string underlay;      // the device set-ups leave through; empty before the first one
  net::SocketAddress local;  // the running session's own address; length 0 when none runs
};

class HeldTunnel {
 public:
  // A reconnect keeps the adapter when the new session brings the same addresses; otherwise
  // the old one goes and a new one is made.
  Status keepOrCreateAdapter(TunnelSystem& system, const AdapterAddresses& addresses);
  Adapter* adapter() { return adapter_.get(); }

  // The user shares the local network for this run: every plan opens the private networks
  // `system` is attached to at that moment.
  void shareLocalNetworksOf(TunnelSystem& system) { sharedFrom_ = &system; }

  // What may still leave once the tunnel is up: the tunnel, and the peer's endpoints of
  // `sockets` (those that are open and connected).
  firewall::LeakPlan plan(bool localNetworkPeer, net::SocketHandle data,
                          net::SocketHandle control) const;
  // Installs the rules, or replaces those of a session being made again.
  Status putRules(TunnelSystem& system, const firewall::LeakPlan& plan);
  // After a loss: rules that let only a new set-up pass, and set-ups that leave by the marks
  // through the network's current way out. A refusal keeps the session's own rules.
  void holdForReconnect(firewall::LeakPlan plan);

  DataPathFacts pathFacts();
  // The network's way out moved to `device`: later set-ups leave through it. Nothing changes
  // before a first data path chose a device.
  void followUnderlay(const std::string& device);
  // The device of a data path just opened, if none was noted yet.
  void noteUnderlay(const std::string& device);
  // The running session's own address (length 0 when it ended).
  void noteSessionLocal(const net::SocketAddress& local);
  // A new session runs: set-ups no longer need the marks' way out.
  void sessionRuns();

  // Rules first, then the adapter: nothing may pass around the tunnel while it goes.
  void release();

 private:
  std::unique_ptr<Adapter> adapter_;
  AdapterAddresses addresses_{};
  std::unique_ptr<firewall::LeakRules> rules_;
  TunnelSystem* sharedFrom_ = nullptr;  // none: the local network is not shared

  std::mutex pathLock_;
  std::string underlay_;
  net::SocketAddress sessionLocal_{};
  bool reconnecting_ = false;  // set-ups leave by the marks
};

}  // namespace vortane
