#include "service/tunnel/session/session_setup.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/dns/dns_lookup.h"
#include "common/json/json_reader.h"
#include "common/log/service_log.h"
#include "common/net/socket_system.h"
#include "common/settings/settings.h"
#include "service/tunnel/adapter/address_check.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/exchange/control_channel.h"
#include "service/tunnel/exchange/protected_channel.h"
#include "service/tunnel/pump/engine_clock.h"
#include "service/tunnel/rendezvous/rendezvous.h"
#include "service/tunnel/session/candidate_list.h"
#include "service/tunnel/session/handshake_messages.h"

namespace vortane {
namespace {

constexpr std::chrono::milliseconds kPauseBeforeSession{1000};
constexpr int kProbeSends = 5;
constexpr auto kProbeWait = std::chrono::milliseconds(5000);
constexpr int kHandshakeAttempts = 10;
constexpr int kAnswerWaitMs = 1000;
constexpr int kMaxWaitNotices = 15;
constexpr std::size_t kMaxHostText = 103;
constexpr int kDataSocketBuffer = 4 << 20;

Failure dataPathFailure(const std::string& why) {
  return failure(ServiceErrorCode::dataPathFailed, why);
}

Failure refusedAnswer(const std::string& why) {
  return failure(ServiceErrorCode::answerRefused, why);
}

// The data endpoints of the list, names resolved to their IPv4 addresses in answer order.
std::vector<net::SocketAddress> candidateAddresses(const JsonValue& list) {
  std::vector<net::SocketAddress> addresses;
  for (const CandidateEntry& entry : candidateEntries(list)) {
    net::SocketAddress address;
    if (net::parseAddress(entry.host, entry.port, &address)) {
      addresses.push_back(address);
      continue;
    }
    const Result<std::vector<net::Ipv4>> found = net::lookupA(entry.host);
    if (!found.ok()) {
      servicelog::write("the candidate " + entry.host + ": " + found.failure().message);
      continue;
    }
    for (const net::Ipv4& ip : found.value()) {
      addresses.push_back(net::ipv4Address(ip.data(), entry.port));
    }
  }
  return addresses;
}

// Waits up to `limit` for any of `handles` to become readable, unless cancelled first.
bool waitReadable(const net::SocketHandle* handles, int count, bool* readable,
                  std::chrono::milliseconds limit, const StopEvent& cancelled) {
  return net::pollReadableUntil(handles, readable, count, std::chrono::steady_clock::now() + limit,
                                &cancelled) > 0;
}

// Probes every candidate and waits once: the source of the first matching echo, in list order.
std::optional<net::SocketAddress> probeCandidates(const std::vector<net::SocketAddress>& candidates,
                                                  const StopEvent& cancelled) {
  std::string probe = settings::probeText();
  probe.push_back('\0');
  std::vector<net::Socket> sockets;
  for (const net::SocketAddress& candidate : candidates) {
    sockets.emplace_back(net::openSocket(candidate.family(), SOCK_DGRAM));
    for (int i = 0; i < kProbeSends && sockets.back().valid(); ++i) {
      net::sendTo(sockets.back().get(), probe.data(), static_cast<int>(probe.size()), candidate);
    }
  }
  std::vector<net::SocketHandle> handles;
  for (const net::Socket& socket : sockets) {
    if (socket.valid()) handles.push_back(socket.get());
  }
  std::unique_ptr<bool[]> readable(new bool[handles.size() + 1]());
  if (handles.empty() || !waitReadable(handles.data(), static_cast<int>(handles.size()),
                                       readable.get(), kProbeWait, cancelled)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (!readable[i]) continue;
    char echo[kMaxControlReply];
    net::SocketAddress source;
    const int length = net::receiveFrom(handles[i], echo, sizeof(echo), &source);
    if (length >= 1 && length <= static_cast<int>(probe.size()) &&
        std::memcmp(echo, probe.data(), static_cast<std::size_t>(length)) == 0) {
      return source;
    }
  }
  return std::nullopt;
}

// An unpredictable first receive number in the range the peers expect (two 15-bit draws
// multiplied).
Result<std::uint64_t> drawRecvSeq(RandomSource& random) {
  std::uint16_t draws[2] = {0, 0};
  if (!random.fill(reinterpret_cast<std::uint8_t*>(draws), sizeof(draws))) {
    return dataPathFailure("the system's random source failed: no receive number");
  }
  return std::uint64_t{draws[0] & 0x7FFFu} * (draws[1] & 0x7FFFu);
}

}  // namespace

SetUp::SetUp(const SetUpParts& parts, net::Socket control)
    : parts_(parts), controlSocket_(std::move(control)) {}

void SetUp::report(ServiceState state) {
  parts_.host.reportState(
      state, parts_.reconnecting ? parts_.host.reconnectCause() : ServiceErrorCode::none);
}

Status SetUp::run() {
  if (Status opened = openControl(); !opened.ok()) return opened;
  if (Status candidates = requestCandidates(); !candidates.ok()) return candidates;
  if (Status handshake = runHandshake(); !handshake.ok()) return handshake;
  if (Status rules = installLeakRules(); !rules.ok()) return rules;
  control_->close();
  return {};
}

Status SetUp::openControl() {
  const PeerIdentity& peer = parts_.peer;
  if (peer.protectedExchange) return openProtected();
  if (!peer.name.empty() && parts_.system.peers().remembers(peer.name)) {
    controlSocket_.close();
    return failure(ServiceErrorCode::downgradeRefused,
                   peer.name +
                       " spoke the protected exchange before and now offers only the "
                       "older one: refused");
  }
  servicelog::write((peer.name.empty() ? std::string("the peer") : peer.name) +
                    " announces only the older exchange");
  control_ = std::make_unique<ControlChannel>(std::move(controlSocket_), parts_.choices.keys,
                                              parts_.cancelled);
  return parts_.localNetworkPeer ? Status{} : greetGateway();
}

Status SetUp::openProtected() {
  auto channel = std::make_unique<ProtectedChannel>(std::move(controlSocket_), parts_.choices.keys,
                                                    parts_.system.random(), parts_.cancelled);
  ProtectedChannel& opening = *channel;
  control_ = std::move(channel);
  // Whoever holds a remembered address now may accept and keep quiet; the search waits for this
  // set-up to end, so such a peer gets only a short while to prove the PIN.
  const auto answerLimit = parts_.peer.foundBefore ? kFoundBeforeAnswerLimit : kControlReplyTimeout;
  if (Status opened = opening.open(answerLimit); !opened.ok()) return opened;
  // From now on the older exchange is refused for this peer. Not kept, the run goes on: the
  // next run only lacks that guard.
  if (!parts_.peer.name.empty()) parts_.system.peers().remember(parts_.peer.name);
  return {};
}

Status SetUp::greetGateway() {
  const PinKeys& keys = parts_.choices.keys;
  if (keys.wiped() || net::sendBytes(control_->socket(), keys.pinToken(), kPinTokenSize) !=
                          static_cast<int>(kPinTokenSize)) {
    control_->close();
    return failure(ServiceErrorCode::controlFailed, "the gateway took no PIN token");
  }
  if (parts_.cancelled.waitFor(kPauseBeforeSession)) {
    return failure(ServiceErrorCode::controlFailed, "stopped");
  }
  return {};
}

Status SetUp::requestCandidates() {
  report(ServiceState::configing);
  const std::string& siteId = parts_.choices.siteId;
  std::uint8_t reply[kMaxControlReply];
  const Result<int> length =
      control_->exchange(reinterpret_cast<const std::uint8_t*>(siteId.data()),
                         static_cast<std::uint32_t>(siteId.size()), reply, kMaxControlReply);
  if (!length.ok()) return length.failure();
  JsonTree list;
  const auto* text = reinterpret_cast<const char*>(reply);
  if (!parseJson(list.root, text, text + length.value()) || !isArray(list.root)) {
    control_->close();
    return failure(ServiceErrorCode::controlFailed, "the peer's candidate list is no JSON array");
  }
  if (parts_.choices.flag || arraySize(list.root) == 0) return openDataPath(siteId, 0);
  report(ServiceState::choosing);
  const auto chosen = probeCandidates(candidateAddresses(list.root), parts_.cancelled);
  if (!chosen) return openDataPath(siteId, 0);
  return openDataPath(chosen->text(), chosen->port());
}

Status SetUp::openDataPath(const std::string& endpoint, int port) {
  pump_.sendWindow = kWindow;
  pump_.localFlags = kLocalFlags;
  pump_.recvWindow = kWindow;
  const Result<std::uint64_t> recvSeq = drawRecvSeq(parts_.system.random());
  if (!recvSeq.ok()) return recvSeq.failure();
  pump_.recvSeq = recvSeq.value();
  // Anyone can send us datagrams that do not open: only the peer's silence or frames it never
  // acknowledges may end this session.
  pump_.decryptBudget = kNoDecryptBudget;
  pump_.random = &parts_.system.random();
  pump_.segmentation =
      settings::udpSegmentation() ? net::Segmentation::allowed : net::Segmentation::off;
  const std::string hostText = endpoint.substr(0, kMaxHostText);
  net::SocketAddress address;
  report(ServiceState::starting);
  if (net::parseAddress(hostText, static_cast<std::uint16_t>(port), &address)) {
    servicelog::write("data endpoint " + address.text() + " port " + std::to_string(port));
    if (Status direct = openDirectDataPath(address); !direct.ok()) return direct;
  } else {
    Result<net::Socket> contact =
        rendezvous(hostText, parts_.cancelled, parts_.system.random(), parts_.announcements);
    if (!contact.ok()) return contact.failure();
    data_ = std::move(contact.value());
    servicelog::write("data path opened through the rendezvous");
  }
  // Room for bursts, however the data path was opened: a full buffer drops datagrams.
  net::setBufferSizes(data_.get(), kDataSocketBuffer);
  pump_.socket = data_.get();
  return {};
}

// The data socket on the interface that reaches the endpoint now, before the tunnel's routes.
Status SetUp::openDirectDataPath(const net::SocketAddress& endpoint) {
  data_ = net::Socket(net::openSocket(endpoint.family(), SOCK_DGRAM));
  if (!data_.valid() || !net::setNonBlocking(data_.get()) ||
      connect(static_cast<NativeSocket>(data_.get()), endpoint.get(), endpoint.length) != 0) {
    return dataPathFailure("the data socket could not be opened toward " + endpoint.text() + ": " +
                           lastSystemMessage());
  }
  parts_.held.noteUnderlay(net::keepOnCurrentRoute(data_.get(), endpoint));
  return {};
}

bool SetUp::dataReadable(int milliseconds) {
  const net::SocketHandle handle = data_.get();
  bool readable = false;
  return waitReadable(&handle, 1, &readable, std::chrono::milliseconds(milliseconds),
                      parts_.cancelled) &&
         readable;
}

Status SetUp::runHandshake() {
  for (int attempt = 0; attempt < kHandshakeAttempts && !parts_.cancelled.fired(); ++attempt) {
    Result<bool> done = handshakeAttempt();
    if (!done.ok()) return done.failure();
    if (done.value()) return {};
  }
  return dataPathFailure(parts_.cancelled.fired()
                             ? "stopped"
                             : "the data endpoint did not answer in " +
                                   std::to_string(kHandshakeAttempts) + " attempts");
}

Result<bool> SetUp::handshakeAttempt() {
  const auto request = encodeAuthRequest(
      {unixSeconds(), pump_.recvSeq, pump_.localFlags, pump_.recvWindow, pump_.sendWindow},
      settings::clientSlogan());
  std::uint8_t ticket[kMaxTicket];
  const Result<int> ticketLength =
      control_->exchange(request.data(), kAuthRequestSize, ticket, static_cast<int>(kMaxTicket));
  if (!ticketLength.ok()) return ticketLength.failure();
  if (net::sendBytes(data_.get(), ticket, ticketLength.value()) != ticketLength.value()) {
    return dataPathFailure("the ticket could not be sent: " + lastSystemMessage());
  }
  std::uint8_t boot[8 + kMaxBootBlob];
  std::memcpy(boot, "BOOT_TAG", 8);
  for (int notices = 0; dataReadable(kAnswerWaitMs);) {
    const int length = net::receiveBytes(data_.get(), boot + 8, static_cast<int>(kMaxBootBlob));
    const DataEndpointAnswer answer =
        length < 0 ? DataEndpointAnswer::refused : classifyAnswer(static_cast<std::size_t>(length));
    if (answer == DataEndpointAnswer::refused) {
      return refusedAnswer(length < 0 ? "the data endpoint refused us: " + lastSystemMessage()
                                      : "the data endpoint's answer was too short (" +
                                            std::to_string(length) + " bytes)");
    }
    if (answer == DataEndpointAnswer::bootBlob) {
      if (Status finished = finishHandshake(boot, length); !finished.ok())
        return finished.failure();
      return true;
    }
    if (notices++ == kMaxWaitNotices) {
      return refusedAnswer("the data endpoint asked us to wait too often");
    }
  }
  return false;
}

// Opens the boot blob into the session configuration and sets the adapter up from it.
Status SetUp::finishHandshake(std::uint8_t* bootRequest, int blobLength) {
  std::uint8_t reply[kMaxSessionConfig];
  const Result<int> length =
      control_->exchange(bootRequest, static_cast<std::uint32_t>(blobLength + 8), reply,
                         static_cast<int>(kMaxSessionConfig));
  if (!length.ok()) return length.failure();
  SessionConfig config;
  const bool decoded =
      decodeSessionConfig(reply, static_cast<std::size_t>(length.value()), &config);
  // The session key leaves the reply for locked memory; no other copy of it is kept.
  sessionKey_ = SecretBytes(kGcmKeySize);
  const bool kept = sessionKey_.capacity() == kGcmKeySize;
  if (decoded && kept) {
    std::memcpy(sessionKey_.data(), config.sessionKey.data(), kGcmKeySize);
    sessionKey_.resize(kGcmKeySize);
  }
  wipeMemory(config.sessionKey.data(), config.sessionKey.size());
  wipeMemory(reply, sizeof(reply));
  if (!decoded) return refusedAnswer("the session configuration was too short");
  if (!kept) return dataPathFailure("no memory for the session key");
  if (!clocksAgree(config.peerTime, unixSeconds())) {
    return refusedAnswer("the peer's clock is more than 5 s from ours");
  }
  pump_.sendSeq = config.sendSeqBase;
  pump_.peerFlags = config.peerFlags;
  const AdapterAddresses addresses{config.clientV4, config.peerV4, config.clientV6, config.peerV6};
  if (Status usable = checkTunnelAddresses(addresses, parts_.system.attachedNetworks());
      !usable.ok()) {
    servicelog::write(usable.message());
    return usable;
  }
  Status adapter = parts_.held.keepOrCreateAdapter(parts_.system, addresses);
  if (!adapter.ok())
    servicelog::write("the virtual adapter could not be set up: " + adapter.message());
  return adapter;
}

// No tunnel without its leak rules, unless this run was told to go without them.
Status SetUp::installLeakRules() {
  if (!settings::leakProtectionRequired()) {
    servicelog::write("leak protection is off for this run (VORTANE_LEAK_PROTECTION=off)");
    return {};
  }
  const firewall::LeakPlan plan =
      parts_.held.plan(parts_.localNetworkPeer, data_.get(), control_->socket());
  Status rules = parts_.held.putRules(parts_.system, plan);
  if (!rules.ok()) servicelog::write("leak rules refused by the system: " + rules.message());
  return rules;
}

}  // namespace vortane
