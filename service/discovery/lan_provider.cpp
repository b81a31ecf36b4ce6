#include "service/discovery/lan_provider.h"

#include <chrono>
#include <thread>

#include "common/net/socket_system.h"
#include "service/tunnel/session/session_setup.h"

namespace vortane {
namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(50);

// Set on a worker while it hands its connection over: the set-up it runs stops this provider,
// and must not wait there for another worker still connecting (to an address that may never
// answer). That worker's own hand-over is refused by the set-up's claim.
thread_local bool handingOver = false;

}  // namespace

AnyLANProvider::AnyLANProvider()
    : AnyLANProvider(&dnssd::ServiceDiscovery::open, &beginLocalSession) {}

AnyLANProvider::AnyLANProvider(Opener opener, HandOver handOver)
    : opener_(opener), handOver_(handOver) {}

AnyLANProvider::~AnyLANProvider() {
  stop();
  // A resolve that the system delivered after the stop may have started a worker.
  while (workerActive.load()) std::this_thread::sleep_for(kStopPoll);
  const std::lock_guard settled(lock);  // the worker has let go of the lock
}

int AnyLANProvider::start(std::string /*pin*/) {
  if (browsing.load()) return 0;
  browseContext = this;
  browsing.store(true);
  if (!system_) system_ = opener_();
  if (system_ && system_->browse(kServiceQuery, &AnyLANProvider::onBrowse, &browseContext,
                                 &browseCancel) == dnssd::kRequestPending) {
    return 0;
  }
  browsing.store(false);
  return -1;
}

int AnyLANProvider::stop() {
  if (!browsing.load()) return 0;
  browsing.store(false);
  if (system_->browseCancel(&browseCancel) != 0) return -1;
  std::unique_lock guard(lock);
  while (!resolves.empty()) {
    std::shared_ptr<ResolveContext> context = std::move(resolves.begin()->second);
    resolves.erase(resolves.begin());
    guard.unlock();
    system_->resolveCancel(&context->cancel);
    guard.lock();
    cancelledResolves_.push_back(std::move(context));
  }
  guard.unlock();
  for (;;) {
    {
      const std::lock_guard emptying(lock);
      candidates.clear();
    }
    if (!workerActive.load() || handingOver) break;
    std::this_thread::sleep_for(kStopPoll);
  }
  return 0;
}

void AnyLANProvider::onBrowse(unsigned long /*status*/, void* context,
                              const std::string* instance) {
  if (instance == nullptr) return;
  AnyLANProvider& self = **static_cast<AnyLANProvider**>(context);
  const std::lock_guard guard(self.lock);
  // An instance is resolved once per browse, however often it is announced.
  if (self.resolves.count(*instance) != 0) return;
  auto resolve = std::make_shared<ResolveContext>(ResolveContext{&self, *instance, {}});
  self.resolves[*instance] = resolve;
  if (self.system_->resolve(*instance, &AnyLANProvider::onResolve, resolve.get(),
                            &resolve->cancel) != dnssd::kRequestPending) {
    self.resolves.erase(*instance);  // a later announcement tries again
  }
}

void AnyLANProvider::onResolve(unsigned long status, void* context,
                               const dnssd::ResolvedInstance* instance) {
  auto* resolve = static_cast<ResolveContext*>(context);
  AnyLANProvider& self = *resolve->provider;
  if (status != 0 || instance == nullptr) {
    std::shared_ptr<ResolveContext> forgotten;  // keeps the context alive until we return
    const std::lock_guard guard(self.lock);
    const auto found = self.resolves.find(resolve->name);
    // Only this resolve's own entry: a later browse may have seen the name anew.
    if (found != self.resolves.end() && found->second.get() == resolve) {
      forgotten = std::move(found->second);
      self.resolves.erase(found);
    }
    return;
  }
  if (instance->hasIpv4) self.addCandidate(net::ipv4Address(instance->ipv4.data(), instance->port));
  if (instance->hasIpv6) self.addCandidate(net::ipv6Address(instance->ipv6.data(), instance->port));
}

void AnyLANProvider::addCandidate(const net::SocketAddress& address) {
  bool wasActive = false;
  {
    const std::lock_guard guard(lock);
    wasActive = workerActive.exchange(true);
    candidates.push_back(address);
  }
  if (!wasActive) std::thread(&AnyLANProvider::connectWorker, this).detach();
}

void AnyLANProvider::connectWorker() {
  net::SocketAddress address;
  {
    const std::lock_guard guard(lock);
    if (!takeCandidate(&address)) {
      // stop emptied the list between the queueing and this start.
      workerActive.store(false);
      return;
    }
  }
  for (;;) {
    net::Socket socket(net::openSocket(address.family(), SOCK_STREAM));
    if (socket.valid() &&
        connect(static_cast<NativeSocket>(socket.get()), address.get(), address.length) == 0) {
      // Cleared first: the hand-over stops this provider, and stop waits for the flag.
      workerActive.store(false);
      handingOver = true;
      handOver_(socket.release());
      handingOver = false;
      return;
    }
    socket.close();
    const std::lock_guard guard(lock);
    if (!takeCandidate(&address)) {
      workerActive.store(false);
      return;
    }
  }
}

bool AnyLANProvider::takeCandidate(net::SocketAddress* address) {
  if (candidates.empty()) return false;
  *address = candidates.front();
  candidates.pop_front();
  return true;
}

}  // namespace vortane
