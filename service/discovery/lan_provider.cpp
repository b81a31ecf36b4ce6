#include "service/discovery/lan_provider.h"

#include <chrono>
#include <string>

#include "common/log/service_log.h"
#include "common/net/socket_system.h"
#include "common/net/stream_connect.h"
#include "service/discovery/peer_connect.h"

namespace vortane {
AnyLANProvider::AnyLANProvider(HandOver handOver)
    : AnyLANProvider(&dnssd::ServiceDiscovery::open, std::move(handOver)) {}

AnyLANProvider::AnyLANProvider(Opener opener, HandOver handOver)
    : opener_(opener), handOver_(std::move(handOver)) {}

AnyLANProvider::~AnyLANProvider() {
  join();
  // No callback of the system comes after this: it goes first.
  system_.reset();
  // A resolve that the system delivered after the stop may have started a worker.
  workers_.joinAll();
}

void AnyLANProvider::join() {
  if (Status stopped = stop(); !stopped.ok()) servicelog::write(stopped.message());
  workers_.joinAll();
}

Status AnyLANProvider::start(const PinKeys& /*keys*/) {
  const std::lock_guard starting(startStop_);
  if (browsing.load()) return {};
  browseContext = this;
  if (!system_) system_ = opener_();
  if (!system_) return failure(ServiceErrorCode::none, "this system has no DNS service discovery");
  // Set first: a resolve may start a connect before browse() returns, and a connect ends
  // when the browse does.
  {
    const std::lock_guard guard(lock);
    browseStop_ = std::make_shared<StopEvent>();
  }
  browsing.store(true);
  const long status =
      system_->browse(kServiceQuery, &AnyLANProvider::onBrowse, &browseContext, &browseCancel);
  if (status == dnssd::kRequestPending) return {};
  browsing.store(false);
  return failure(ServiceErrorCode::none,
                 "the browse did not start (" + std::to_string(status) + ")");
}

Status AnyLANProvider::stop() {
  std::unique_lock starting(startStop_);
  if (!browsing.exchange(false)) return {};
  {
    const std::lock_guard guard(lock);
    if (browseStop_) browseStop_->fire();
  }
  if (const long status = system_->browseCancel(&browseCancel); status != 0) {
    return failure(ServiceErrorCode::none,
                   "the browse could not be cancelled (" + std::to_string(status) + ")");
  }
  std::unique_lock guard(lock);
  while (!resolves.empty()) {
    std::shared_ptr<ResolveContext> context = std::move(resolves.begin()->second);
    resolves.erase(resolves.begin());
    guard.unlock();
    system_->resolveCancel(&context->cancel);
    guard.lock();
    cancelledResolves_.push_back(std::move(context));
  }
  candidates.clear();
  starting.unlock();
  // A worker in a connect ends at once with the browse's stop; one handing over returns at once.
  workerEnded_.wait(guard, [this] { return !workerActive; });
  return {};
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
  const PeerIdentity peer{resolve->name, announcesProtectedExchange(instance->text)};
  if (instance->hasIpv4) {
    self.addCandidate({net::ipv4Address(instance->ipv4.data(), instance->port), peer});
  }
  if (instance->hasIpv6) {
    self.addCandidate({net::ipv6Address(instance->ipv6.data(), instance->port), peer});
  }
}

void AnyLANProvider::addCandidate(Candidate candidate) {
  std::shared_ptr<StopEvent> stop;
  {
    const std::lock_guard guard(lock);
    candidates.push_back(std::move(candidate));
    if (workerActive || !browseStop_) return;
    workerActive = true;
    stop = browseStop_;
  }
  workers_.start([this, stop] { connectWorker(*stop); });
}

void AnyLANProvider::workerDone() {
  workerActive = false;
  workerEnded_.notify_all();
}

void AnyLANProvider::connectWorker(const StopEvent& stop) {
  Candidate candidate;
  {
    const std::lock_guard guard(lock);
    if (!takeCandidate(&candidate)) {
      // stop emptied the list between the queueing and this start.
      workerDone();
      return;
    }
  }
  for (;;) {
    const auto began = std::chrono::steady_clock::now();
    const net::SocketAddress& address = candidate.address;
    Result<net::Socket> socket = net::connectStream(address, &stop);
    if (socket.ok()) {
      // Offered, not set up here: the session's own thread does that.
      handOver_(std::move(socket.value()), candidate.peer);
      const std::lock_guard guard(lock);
      workerDone();
      return;
    }
    if (stop.fired()) {
      const std::lock_guard guard(lock);
      workerDone();
      return;
    }
    servicelog::write("the local network: the phone at " + address.text() + " port " +
                      std::to_string(address.port()) + ": " + socket.failure().message + " after " +
                      tookSince(began));
    const std::lock_guard guard(lock);
    if (!takeCandidate(&candidate)) {
      workerDone();
      return;
    }
  }
}

bool AnyLANProvider::takeCandidate(Candidate* candidate) {
  if (candidates.empty()) return false;
  *candidate = std::move(candidates.front());
  candidates.pop_front();
  return true;
}

}  // namespace vortane
