#pragma once

// The tunnel engine's state: one instance per process, shared by the session set-up, the
// rendezvous and the packet pump.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/net/socket_os.h"
#include "common/pipes/state_codes.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/firewall/leak_guard.h"
#include "service/tunnel/pump/data_frame.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/handshake_messages.h"
#include "service/tunnel/session/session_host.h"

namespace vortane {

struct EngineState {
  SessionStart start;
  // Taken by the first peer handed over; every later one is closed at once.
  std::atomic<bool> sessionClaimed{false};
  net::Socket controlSocket;
  net::Socket dataSocket;
  std::string hostText;  // the chosen data endpoint, or the site id when none was chosen
  int dataPort = 0;
  std::array<std::uint8_t, 16> sessionKey{};

  // Set to end the session (or a rendezvous); every engine thread reads it afresh.
  std::atomic<int> stopFlag{0};
  std::uint64_t sendSeq = 0;
  std::uint64_t recvSeq = 0;
  std::uint16_t sendWindow = kWindow;
  std::uint16_t recvWindow = kWindow;
  std::uint16_t localFlags = kLocalFlags;
  std::uint16_t peerFlags = 0;
  std::uint16_t peerRecvWindow = 0;
  std::uint16_t peerSendWindow = 0;
  int decryptBudget = 7;

  // The peer was found on the local network: its multicast DNS stays open while the tunnel is up.
  bool localNetworkPeer = false;
  // The adapter as set up; a reconnect keeps it when the new session brings the same addresses.
  bool adapterUp = false;
  AdapterAddresses adapterAddresses{};
  // The device that carried the first data path: later set-ups leave through it, whatever the
  // tunnel's routes say, until the network's way out moves to another device. The network
  // watch reads and moves it from its own thread, hence the lock.
  std::mutex pathLock;
  std::string underlay;
  net::SocketAddress sessionLocal{};  // the running session's own address; length 0 when none
  // Why a session was ended from outside; `stopRequested` when it was not.
  std::atomic<PumpEnd> lossCause{PumpEnd::stopRequested};
  // A lost session is being made again: failures that a later attempt may mend do not end the
  // run, and every state before `started` is reported with `reconnectCause`.
  std::atomic<bool> reconnecting{false};
  ServiceErrorCode reconnectCause = ServiceErrorCode::none;
  // Everything but the tunnel is blocked while this lives.
  std::unique_ptr<firewall::LeakGuard> leakGuard;

  std::thread sessionThread;
};

EngineState& engine();

// The host handed in by prepareSession.
SessionHost& sessionHost();

}  // namespace vortane
