#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/net/socket_os.h"
#include "service/discovery/any_provider.h"
#include "service/discovery/service_discovery.h"

namespace vortane {

class AnyLANProvider;

// One running or finished resolve of an instance.
struct ResolveContext {
  AnyLANProvider* provider;
  std::string name;
  dnssd::CancelRecord cancel;
};

// Finds the user's phone on the local network: browses for the relay service, resolves each
// instance once per browse, tries its addresses (IPv4 first) with a TCP connection in arrival
// order on one worker, and hands the first connection to the session set-up.
class AnyLANProvider final : public AnyProvider {
 public:
  using Opener = std::unique_ptr<dnssd::ServiceDiscovery> (*)();
  using HandOver = void (*)(net::SocketHandle socket);
  static constexpr const char* kServiceQuery = "_vortane_any._tcp.local";

  AnyLANProvider();
  // Tests put their own system and session set-up in.
  AnyLANProvider(Opener opener, HandOver handOver);
  ~AnyLANProvider() override;
  AnyLANProvider(const AnyLANProvider&) = delete;
  AnyLANProvider& operator=(const AnyLANProvider&) = delete;

  // The PIN is not used. -1 when the system's service discovery cannot browse.
  int start(std::string pin) override;
  // Waits for a running connection attempt to end. -1 when the browse cannot be cancelled.
  int stop() override;

 private:
  static void onBrowse(unsigned long status, void* context, const std::string* instance);
  static void onResolve(unsigned long status, void* context,
                        const dnssd::ResolvedInstance* instance);
  void addCandidate(const net::SocketAddress& address);
  void connectWorker();
  bool takeCandidate(net::SocketAddress* address);

  Opener opener_;
  HandOver handOver_;
  std::unique_ptr<dnssd::ServiceDiscovery> system_;

  std::atomic<bool> browsing{false};
  AnyLANProvider* browseContext = nullptr;
  dnssd::CancelRecord browseCancel;
  std::map<std::string, std::shared_ptr<ResolveContext>> resolves;  // guarded by lock
  std::mutex lock;
  std::atomic<bool> workerActive{false};
  std::deque<net::SocketAddress> candidates;  // guarded by lock
  // Contexts whose resolve was cancelled: the system may still call back with them.
  std::vector<std::shared_ptr<ResolveContext>> cancelledResolves_;
};

}  // namespace vortane
