#pragma once

// One session of the reference peer: the control side (the protected exchange's opening or the
// older token, then site id, candidates, tickets, session configuration), the data endpoint
// (probe echoes, wait notices, boot blob) and then the packet pump over its own TUN device.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/net/socket_os.h"
#include "common/result/result.h"
#include "common/threads/stop_event.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/exchange/protected_records.h"
#include "service/tunnel/session/handshake_messages.h"
#include "tools/testpeer/peer_options.h"

namespace vortane::testpeer {

// How a client fared at proving the PIN: it did, it tried and failed, or it said nothing (a
// try it closed unused).
enum class Proof { proven, failed, silent };

class PeerSession {
 public:
  // Makes the peer's end of the tunnel: a TUN device of its own, or a test's stand-in.
  using AdapterMaker =
      std::function<Result<std::unique_ptr<Adapter>>(const AdapterAddresses& addresses)>;

  // `keys` are made from the peer's PIN once and outlive every session.
  PeerSession(const PeerOptions& options, const PinKeys& keys, net::SocketHandle dataSocket,
              AdapterMaker makeAdapter);

  // The client on `control` proves that it knows the PIN: the protected exchange's confirmation
  // (when the peer speaks it and the client opens with it), or a gateway's token; then a first
  // request that opens. Told on standard output when it does not; nothing else has happened then.
  Proof prove(net::SocketHandle control);
  // Serves the client that proved itself on `control` until its tunnel ends. False when the set-up
  // broke off.
  bool serve(net::Socket control);
  // Ends a running tunnel from another thread (a client came back for a new one).
  void stop() { stop_.fire(); }

 private:
  Proof acceptToken(net::SocketHandle control);
  // Opens the protected exchange when the client starts with it: none when it does not.
  std::optional<Proof> openProtected(net::SocketHandle control);
  // The next request: its plaintext, or how it failed (silent: nothing came).
  Proof receiveRequest(net::SocketHandle control, std::vector<std::uint8_t>* request);
  Proof receiveRecord(net::SocketHandle control, std::vector<std::uint8_t>* request);
  void reply(net::SocketHandle control, const std::uint8_t* data, std::size_t length);
  // The rest of the control side, after the site request.
  bool answerControl(net::SocketHandle control);
  std::string candidateList(net::SocketHandle control) const;
  // Answers a request it could not open, then waits for the client to close.
  void holdAfterAnswering(net::SocketHandle control);
  void serveDataEndpoint();
  void runTunnel();

  const PeerOptions options_;
  const PinKeys& keys_;
  net::SocketHandle data_;
  AdapterMaker makeAdapter_;

  std::mutex mutex_;  // guards the ticket, the blob and the client's address
  std::vector<std::uint8_t> ticket_;
  std::vector<std::uint8_t> blob_;
  net::SocketAddress client_;
  std::atomic<bool> handshakeDone_{false};
  StopEvent stop_;

  std::vector<std::uint8_t> site_;  // the proven client's first request
  // The protected exchange's directions, once opened; the older exchange's fixed key otherwise.
  std::unique_ptr<RecordSealer> sealer_;
  std::unique_ptr<RecordOpener> opener_;
  AuthRequest auth_{};
  SessionConfig config_{};
};

}  // namespace vortane::testpeer
