#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/net/socket_os.h"
#include "common/threads/stop_event.h"
#include "common/threads/thread_set.h"
#include "service/discovery/any_provider.h"
#include "service/discovery/dnssd/service_discovery.h"
#include "service/tunnel/exchange/peer_identity.h"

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
// order on one worker, and hands the first connection over (offered to the session, whose own
// thread sets it up). The workers are its own threads, joined by join() and the destructor.
class AnyLANProvider final : public AnyProvider {
 public:
  using Opener = std::unique_ptr<dnssd::ServiceDiscovery> (*)();
  using HandOver = std::function<void(net::Socket socket, const PeerIdentity& peer)>;
  static constexpr const char* kServiceQuery = "_vortane_any._tcp.local";

  explicit AnyLANProvider(HandOver handOver);
  // Tests put their own system in.
  AnyLANProvider(Opener opener, HandOver handOver);
  ~AnyLANProvider() override;
  AnyLANProvider(const AnyLANProvider&) = delete;
  AnyLANProvider& operator=(const AnyLANProvider&) = delete;

  // The PIN's keys are not used. Fails when the system's service discovery cannot browse.
  Status start(const PinKeys& keys) override;
  // Ends a running connection attempt and waits for it. Fails when the browse cannot be
  // cancelled.
  Status stop() override;
  // Stops, then waits for every worker, also one that is handing over.
  void join();

 private:
  static void onBrowse(unsigned long status, void* context, const std::string* instance);
  static void onResolve(unsigned long status, void* context,
                        const dnssd::ResolvedInstance* instance);
  struct Candidate {
    net::SocketAddress address;
    PeerIdentity peer;
  };

  void addCandidate(Candidate candidate);
  void connectWorker(const StopEvent& stop);
  bool takeCandidate(Candidate* candidate);
  // Under `lock`: no worker runs any more.
  void workerDone();

  Opener opener_;
  HandOver handOver_;
  std::unique_ptr<dnssd::ServiceDiscovery> system_;

  // A search's start and a hand-over's stop come from different threads: the browse and its
  // cancel record change only under this lock. Never taken by a callback of the system.
  std::mutex startStop_;
  std::atomic<bool> browsing{false};
  AnyLANProvider* browseContext = nullptr;
  dnssd::CancelRecord browseCancel;
  std::map<std::string, std::shared_ptr<ResolveContext>> resolves;  // guarded by lock
  std::mutex lock;
  std::condition_variable workerEnded_;
  bool workerActive = false;                  // guarded by lock
  std::deque<Candidate> candidates;  // guarded by lock
  // The browse's stop: a connect under way ends at once when the browse does.
  std::shared_ptr<StopEvent> browseStop_;  // guarded by lock
  ThreadSet workers_;
  // Contexts whose resolve was cancelled: the system may still call back with them.
  std::vector<std::shared_ptr<ResolveContext>> cancelledResolves_;
};

}  // namespace vortane
