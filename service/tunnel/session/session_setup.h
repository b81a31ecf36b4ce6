#pragma once

// From a TCP connection to a peer to a tunnel ready to run: the control exchange the peer
// announced (the protected one, or the older one unless the peer spoke the protected one
// before), the choice of a data endpoint, the handshake, the adapter and the leak rules. Every step
// reports its state; a failing step gives its own error code and the reason for the log, and the
// session decides what follows.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/net/socket_os.h"
#include "common/pipes/state_codes.h"
#include "common/result/result.h"
#include "common/secret/secret_bytes.h"
#include "common/threads/stop_event.h"
#include "common/threads/thread_set.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/exchange/control_exchange.h"
#include "service/tunnel/exchange/peer_identity.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/held_tunnel.h"
#include "service/tunnel/session/session_host.h"
#include "service/tunnel/session/tunnel_system.h"

namespace vortane {

// How long a peer tried from memory, not found by this run's search, has to answer the
// protected exchange's hello.
inline constexpr std::chrono::milliseconds kFoundBeforeAnswerLimit{2000};

// The user's choices for the run, as the set-up sends them, and the keys of the PIN (the run's
// own, in locked memory, for as long as the session lives).
struct SessionChoices {
  std::string siteId;
  bool flag = false;  // open the data path through the rendezvous, without choosing
  const PinKeys& keys;
  bool shareLocalNetworks = false;  // the attached private networks pass outside the tunnel
};

// What one set-up works with, lent by its session.
struct SetUpParts {
  SessionHost& host;
  TunnelSystem& system;
  HeldTunnel& held;
  const SessionChoices& choices;
  // The user's stop: every wait ends and the set-up gives up.
  const StopEvent& cancelled;
  bool localNetworkPeer;
  // Who the peer is and which exchange it announced.
  const PeerIdentity& peer;
  // A lost session is being made again: every state before `started` carries the host's
  // reconnect cause.
  bool reconnecting;
  // Where the rendezvous starts its announcement.
  ThreadSet& announcements;
};

class SetUp {
 public:
  SetUp(const SetUpParts& parts, net::Socket control);

  // Every step in order. On success the data socket is connected, the handshake done, the
  // adapter up and the leak rules in force.
  Status run();
  // Whoever answered showed that it does not know the PIN.
  bool replyUnopened() const { return control_ && control_->answeredUnderAnotherPin(); }
  // The protected exchange set the tunnel up (otherwise the older one, which a recording of the
  // set-up opens).
  bool protectedSignIn() const { return parts_.peer.protectedExchange; }

  // The transport agreed in the handshake, the data socket it runs on and its session key
  // (locked); the pump's key is to point at the key wherever it is kept.
  const PumpConfig& pumpConfig() const { return pump_; }
  net::Socket takeDataSocket() { return std::move(data_); }
  SecretBytes takeSessionKey() { return std::move(sessionKey_); }

 private:
  void report(ServiceState state);
  // The exchange the peer announced; the older one is refused to a peer that spoke the
  // protected one before.
  Status openControl();
  Status openProtected();
  // A gateway hears the PIN token first, then a second's pause before the set-up speaks.
  Status greetGateway();
  Status requestCandidates();
  Status openDataPath(const std::string& endpoint, int port);
  Status openDirectDataPath(const net::SocketAddress& endpoint);
  Status runHandshake();
  // One attempt: a fresh ticket, then the data endpoint's answers. True when the handshake is
  // done; false when nothing (more) came within a second.
  Result<bool> handshakeAttempt();
  Status finishHandshake(std::uint8_t* bootRequest, int blobLength);
  Status installLeakRules();
  bool dataReadable(int milliseconds);

  const SetUpParts& parts_;
  net::Socket controlSocket_;  // until the exchange takes it
  std::unique_ptr<ControlExchange> control_;
  net::Socket data_;
  PumpConfig pump_{};
  SecretBytes sessionKey_;
};

}  // namespace vortane
