#include "service/tunnel/session/session_setup.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/json/json_reader.h"
#include "common/log/service_log.h"
#include "common/net/dns_lookup.h"
#include "common/net/socket_system.h"
#include "common/pipes/state_codes.h"
#include "common/settings/settings.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/firewall/leak_guard.h"
#include "service/tunnel/pump/engine_clock.h"
#include "service/tunnel/rendezvous/rendezvous.h"
#include "service/tunnel/session/candidate_list.h"
#include "service/tunnel/session/control_channel.h"
#include "service/tunnel/session/data_path.h"
#include "service/tunnel/session/engine_state.h"
#include "service/tunnel/session/handshake_messages.h"
#include "service/tunnel/session/session_thread.h"

namespace vortane {
namespace {

constexpr int kProbeSends = 5;
constexpr int kProbeWaitMs = 5000;
constexpr int kHandshakeAttempts = 10;
constexpr int kAnswerWaitMs = 1000;
constexpr int kMaxWaitNotices = 15;
constexpr std::size_t kMaxHostText = 103;
constexpr int kDataSocketBuffer = 4 << 20;

// While reconnecting, the states before `started` carry why the tunnel is being made again.
void reportState(ServiceState state, ServiceErrorCode error = ServiceErrorCode::none) {
  const EngineState& engineState = engine();
  if (error == ServiceErrorCode::none && state != ServiceState::stoped &&
      engineState.reconnecting) {
    error = engineState.reconnectCause;
  }
  sessionHost().reportState(state, error);
}

// Thrown out of a set-up that a later attempt may mend; takePeer catches it. Only while
// reconnecting: a first set-up ends the run on any failure.
struct SetUpAbandoned {
  ServiceErrorCode error;
};

// The peer itself said no (another PIN, a refused handshake), or this computer cannot hold the
// tunnel (adapter, leak rules): retrying cannot help.
bool authoritative(ServiceErrorCode error, bool replyUnopened) {
  return error == ServiceErrorCode::answerRefused ||
         (error == ServiceErrorCode::controlFailed && replyUnopened) ||
         error == ServiceErrorCode::adapterFailed ||
         error == ServiceErrorCode::leakProtectionFailed;
}

[[noreturn]] void fail(ServiceErrorCode error, bool replyUnopened = false) {
  if (engine().reconnecting && !authoritative(error, replyUnopened)) throw SetUpAbandoned{error};
  reportState(ServiceState::stoped, error);
  std::abort();  // not reached: that report ends the process
}

// A reply under another PIN is the peer's answer; no reply at all may be the network's fault.
[[noreturn]] void failControl(int capacity) {
  fail(ServiceErrorCode::controlFailed, capacity == kReplyUnopened);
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
    for (const net::Ipv4& ip : net::lookupA(entry.host).value_or(std::vector<net::Ipv4>{})) {
      addresses.push_back(net::ipv4Address(ip.data(), entry.port));
    }
  }
  return addresses;
}

// Probes every candidate and waits once: the source of the first matching echo, in list order.
std::optional<net::SocketAddress> probeCandidates(
    const std::vector<net::SocketAddress>& candidates) {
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
  net::pollReadable(handles.data(), readable.get(), static_cast<int>(handles.size()), kProbeWaitMs);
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
std::uint64_t drawRecvSeq() {
  std::uint16_t draws[2] = {0, 0};
  fillRandom(reinterpret_cast<std::uint8_t*>(draws), sizeof(draws));
  return std::uint64_t{draws[0] & 0x7FFFu} * (draws[1] & 0x7FFFu);
}

// A connected socket's peer as the leak rules name it.
firewall::Endpoint endpointOf(net::SocketHandle socket, firewall::Transport transport) {
  const net::SocketAddress peer = net::peerAddress(socket);
  firewall::Endpoint endpoint;
  endpoint.transport = transport;
  endpoint.port = peer.port();
  if (peer.family() == AF_INET) {
    endpoint.family = firewall::kIpv4;
    std::memcpy(endpoint.address.data(),
                &reinterpret_cast<const sockaddr_in*>(peer.get())->sin_addr, 4);
  } else if (peer.family() == AF_INET6) {
    endpoint.family = firewall::kIpv6;
    std::memcpy(endpoint.address.data(),
                &reinterpret_cast<const sockaddr_in6*>(peer.get())->sin6_addr, 16);
  }
  return endpoint;
}

firewall::Endpoint ownAddress(int family, const std::uint8_t* bytes, std::size_t size) {
  firewall::Endpoint own;
  own.family = family;
  std::memcpy(own.address.data(), bytes, size);
  return own;
}

// What may still leave once the tunnel is up: the tunnel, and the peer's two endpoints.
firewall::LeakPlan leakPlan(const EngineState& state) {
  firewall::LeakPlan plan;
  plan.tunnelInterface = kAdapterName;
  plan.tunnelLuid = adapterLuid();
  plan.localNetworkPeer = state.localNetworkPeer;
  const AdapterAddresses& own = state.adapterAddresses;
  plan.tunnelAddresses = {ownAddress(firewall::kIpv4, own.clientV4.data(), own.clientV4.size()),
                          ownAddress(firewall::kIpv6, own.clientV6.data(), own.clientV6.size())};
  for (const firewall::Endpoint& endpoint :
       {endpointOf(state.dataSocket.get(), firewall::Transport::udp),
        endpointOf(state.controlSocket.get(), firewall::Transport::tcp)}) {
    if (endpoint.family != 0) plan.peerEndpoints.push_back(endpoint);
  }
  return plan;
}

void resetTransport(EngineState& state) {
  state.stopFlag = 0;
  state.sendWindow = kWindow;
  state.localFlags = kLocalFlags;
  state.recvWindow = kWindow;
  state.recvSeq = drawRecvSeq();
  state.decryptBudget = 7;
}

// The data socket on the interface that reaches the endpoint now, before the tunnel's routes.
void openDirectDataPath(EngineState& state, const net::SocketAddress& endpoint) {
  state.dataSocket = net::Socket(net::openSocket(endpoint.family(), SOCK_DGRAM));
  net::setNonBlocking(state.dataSocket.get());
  connect(static_cast<NativeSocket>(state.dataSocket.get()), endpoint.get(), endpoint.length);
  noteUnderlay(net::keepOnCurrentRoute(state.dataSocket.get(), endpoint));
}

// No tunnel without its leak rules, unless this run was told to go without them.
void installLeakRules(EngineState& state) {
  if (!settings::leakProtectionRequired()) {
    servicelog::write("leak protection is off for this run (VORTANE_LEAK_PROTECTION=off)");
    return;
  }
  std::string error;
  if (state.leakGuard) {
    // Reconnected: the rules of the new session replace those that let it be made.
    if (state.leakGuard->replace(leakPlan(state), &error)) {
      servicelog::write("leak rules of the new session in force");
      return;
    }
  } else {
    state.leakGuard = firewall::LeakGuard::install(leakPlan(state), &error);
    if (state.leakGuard) {
      servicelog::write("leak rules installed");
      return;
    }
  }
  servicelog::write("leak rules refused by the system: " + error);
  closeControl();
  closeAdapter();
  fail(ServiceErrorCode::leakProtectionFailed);
}

bool dataReadable(int milliseconds) {
  net::SocketHandle socket = engine().dataSocket.get();
  bool readable = false;
  return net::pollReadable(&socket, &readable, 1, milliseconds) > 0 && readable;
}

bool sameAddresses(const AdapterAddresses& a, const AdapterAddresses& b) {
  return a.clientV4 == b.clientV4 && a.peerV4 == b.peerV4 && a.clientV6 == b.clientV6 &&
         a.peerV6 == b.peerV6;
}

// A reconnect keeps the adapter, its routes and DNS servers, when nothing about it changed.
void keepOrSetUpAdapter(EngineState& state, const AdapterAddresses& addresses) {
  if (state.adapterUp && sameAddresses(state.adapterAddresses, addresses)) {
    servicelog::write("virtual adapter kept");
    return;
  }
  if (state.adapterUp) closeAdapter();
  state.adapterUp = false;
  if (setupAdapter(addresses) != 1) {
    servicelog::write("the virtual adapter could not be set up");
    fail(ServiceErrorCode::adapterFailed);
  }
  state.adapterUp = true;
  state.adapterAddresses = addresses;
  servicelog::write("virtual adapter set up");
}

// Opens the boot blob into the session configuration and sets the adapter up from it.
void finishHandshake(std::uint8_t* bootRequest, int blobLength) {
  EngineState& state = engine();
  std::uint8_t reply[kMaxSessionConfig];
  int capacity = static_cast<int>(kMaxSessionConfig);
  if (controlExchange(bootRequest, static_cast<std::uint32_t>(blobLength + 8), reply, &capacity) ==
      0) {
    failControl(capacity);
  }
  SessionConfig config;
  if (!decodeSessionConfig(reply, static_cast<std::size_t>(capacity), &config) ||
      !clocksAgree(config.peerTime, unixSeconds())) {
    fail(ServiceErrorCode::answerRefused);
  }
  state.sendSeq = config.sendSeqBase;
  state.sessionKey = config.sessionKey;
  state.peerFlags = config.peerFlags;
  state.peerRecvWindow = config.peerRecvWindow;
  state.peerSendWindow = config.peerSendWindow;
  const AdapterAddresses addresses{config.clientV4, config.peerV4, config.clientV6, config.peerV6};
  keepOrSetUpAdapter(state, addresses);
}

// One attempt: a fresh ticket, then the data endpoint's answers. True when the handshake is
// done; false when nothing (more) came within a second.
bool handshakeAttempt() {
  EngineState& state = engine();
  const auto request = encodeAuthRequest(
      {unixSeconds(), state.recvSeq, state.localFlags, state.recvWindow, state.sendWindow},
      settings::clientSlogan());
  std::uint8_t ticket[kMaxTicket];
  int capacity = static_cast<int>(kMaxTicket);
  if (controlExchange(request.data(), kAuthRequestSize, ticket, &capacity) == 0) {
    failControl(capacity);
  }
  if (net::sendBytes(state.dataSocket.get(), ticket, capacity) != capacity)
    fail(ServiceErrorCode::dataPathFailed);
  std::uint8_t boot[8 + kMaxBootBlob];
  std::memcpy(boot, "BOOT_TAG", 8);
  for (int notices = 0; dataReadable(kAnswerWaitMs);) {
    const int length =
        net::receiveBytes(state.dataSocket.get(), boot + 8, static_cast<int>(kMaxBootBlob));
    const DataEndpointAnswer answer =
        length < 0 ? DataEndpointAnswer::refused : classifyAnswer(static_cast<std::size_t>(length));
    if (answer == DataEndpointAnswer::refused) fail(ServiceErrorCode::answerRefused);
    if (answer == DataEndpointAnswer::bootBlob) {
      finishHandshake(boot, length);
      return true;
    }
    if (notices++ == kMaxWaitNotices) fail(ServiceErrorCode::answerRefused);
  }
  return false;
}

// Only the first peer counts; the claim makes two providers that arrive together safe.
void takePeer(net::SocketHandle socket, bool localNetwork) {
  EngineState& state = engine();
  if (sessionHost().currentState() != ServiceState::discovering ||
      state.sessionClaimed.exchange(true)) {
    net::closeSocket(socket);
    return;
  }
  sessionHost().endDiscovery();
  state.localNetworkPeer = localNetwork;
  servicelog::write(
      std::string("peer taken: ") +
      (localNetwork ? "a phone on the local network at " : "an internet gateway at ") +
      net::peerAddress(socket).text());
  state.controlSocket = net::Socket(socket);
  try {
    requestCandidates(state.start.siteId, state.start.flag);
  } catch (const SetUpAbandoned& abandoned) {
    servicelog::write("this attempt failed (" + std::string(errorName(abandoned.error)) +
                      "); trying again");
    closeControl();
    state.dataSocket.close();
    state.sessionClaimed = false;
    reportState(ServiceState::discovering);
  }
}

}  // namespace

void beginSession(net::SocketHandle socket) {
  takePeer(socket, false);
}

void beginLocalSession(net::SocketHandle socket) {
  takePeer(socket, true);
}

int requestCandidates(const std::string& siteId, bool flag) {
  reportState(ServiceState::configing);
  std::uint8_t reply[kMaxControlReply];
  int capacity = kMaxControlReply;
  if (controlExchange(reinterpret_cast<const std::uint8_t*>(siteId.data()),
                      static_cast<std::uint32_t>(siteId.size()), reply, &capacity) == 0) {
    failControl(capacity);
  }
  JsonTree list;
  const auto* text = reinterpret_cast<const char*>(reply);
  if (!parseJson(list.root, text, text + capacity) || !isArray(list.root)) {
    closeControl();
    // It opened, so the peer holds our PIN; what it says is no candidate list, and will not be.
    fail(ServiceErrorCode::controlFailed, true);
  }
  if (flag || arraySize(list.root) == 0) return openDataPath(siteId, 0);
  reportState(ServiceState::choosing);
  const auto chosen = probeCandidates(candidateAddresses(list.root));
  if (!chosen) return openDataPath(siteId, 0);
  return openDataPath(chosen->text(), chosen->port());
}

int openDataPath(const std::string& endpoint, int port) {
  EngineState& state = engine();
  if (state.dataSocket.valid()) {
    closeControl();
    return -1;
  }
  resetTransport(state);
  state.hostText = endpoint.substr(0, kMaxHostText);
  state.dataPort = port;
  net::SocketAddress address;
  reportState(ServiceState::starting);
  if (net::parseAddress(state.hostText, static_cast<std::uint16_t>(port), &address)) {
    servicelog::write("data endpoint " + address.text() + " port " + std::to_string(port));
    openDirectDataPath(state, address);
  } else if (rendezvous(state.hostText, &state.dataSocket, state.stopFlag) != 1) {
    servicelog::write("the rendezvous found no data path");
    fail(ServiceErrorCode::dataPathFailed);
  } else {
    servicelog::write("data path opened through the rendezvous");
  }
  // Room for bursts, however the data path was opened: a full buffer drops datagrams.
  net::setBufferSizes(state.dataSocket.get(), kDataSocketBuffer);
  runHandshake();
  installLeakRules(state);
  closeControl();
  state.reconnecting = false;
  state.reconnectCause = ServiceErrorCode::none;
  reportState(ServiceState::started);
  // A session lost before this one has handed over and is ending, if it has not ended yet.
  if (state.sessionThread.joinable()) state.sessionThread.join();
  state.sessionThread = std::thread(runSession);
  return 0;
}

void holdTunnelForReconnect() {
  EngineState& state = engine();
  firewall::LeakPlan plan = leakPlan(state);
  plan.reconnecting = true;
  plan.ownProgram = firewall::ownProgramForRules();
  for (const net::Ipv4& server : net::systemNameServers()) {
    plan.nameServers.push_back(ownAddress(firewall::kIpv4, server.data(), server.size()));
  }
  std::string error;
  if (state.leakGuard && !state.leakGuard->replace(plan, &error)) {
    // The session's own rules stay: nothing leaks, but only the same peer can be reached.
    servicelog::write("the rules for reconnecting were refused: " + error);
  }
  state.dataSocket.close();
  state.reconnectCause = ServiceErrorCode::connectionLost;
  state.sessionClaimed = false;
  std::string device;
  {
    // Under the lock, so that a move of the way out seen meanwhile moves the marks too.
    const std::lock_guard lock(state.pathLock);
    device = state.underlay;
    net::markOwnTraffic(firewall::kOwnTrafficMark, device);
    state.reconnecting = true;
  }
  servicelog::write("reconnecting through " +
                    (device.empty() ? std::string("the current routes") : device));
}

int runHandshake() {
  for (int attempt = 0; attempt < kHandshakeAttempts; ++attempt) {
    if (handshakeAttempt()) return 1;
  }
  fail(ServiceErrorCode::dataPathFailed);
}

}  // namespace vortane
