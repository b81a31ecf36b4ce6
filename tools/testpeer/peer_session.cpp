#include "tools/testpeer/peer_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/net/socket_system.h"

#include <netinet/tcp.h>
#include "common/net/stream_connect.h"
#include "common/settings/settings.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/exchange/control_channel.h"
#include "service/tunnel/pump/data_frame.h"
#include "service/tunnel/pump/engine_clock.h"
#include "service/tunnel/pump/packet_pump.h"
#include "tools/testpeer/protected_opening.h"

namespace vortane::testpeer {
namespace {

constexpr auto kRequestTimeout = std::chrono::milliseconds(3000);
constexpr int kTicketSize = 64;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Fresh bytes; the peer is a test's tool, so a random source that fails ends it.
std::vector<std::uint8_t> randomBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  if (!fillRandom(bytes.data(), static_cast<std::uint32_t>(size))) {
    say("the random source failed");
    std::abort();
  }
  return bytes;
}

template <std::size_t N>
bool parseIp(const std::string& text, std::array<std::uint8_t, N>* out) {
  net::SocketAddress address;
  if (!net::parseAddress(text, 0, &address)) return false;
  const auto* bytes = address.get();
  if (N == 4) {
    std::memcpy(out->data(), &reinterpret_cast<const sockaddr_in*>(bytes)->sin_addr, 4);
  } else {
    std::memcpy(out->data(), &reinterpret_cast<const sockaddr_in6*>(bytes)->sin6_addr, 16);
  }
  return true;
}

}  // namespace

PeerSession::PeerSession(const PeerOptions& options, const PinKeys& keys,
                         net::SocketHandle dataSocket, AdapterMaker makeAdapter)
    : options_(options), keys_(keys), data_(dataSocket), makeAdapter_(std::move(makeAdapter)) {}

Proof PeerSession::acceptToken(net::SocketHandle control) {
  std::uint8_t token[kPinTokenSize];
  std::size_t got = 0;
  while (got < kPinTokenSize) {
    const int count =
        net::receiveBytes(control, token + got, static_cast<int>(kPinTokenSize - got));
    if (count <= 0) return got == 0 ? Proof::silent : Proof::failed;
    got += static_cast<std::size_t>(count);
  }
  return std::memcmp(token, keys_.pinToken(), kPinTokenSize) == 0 ? Proof::proven : Proof::failed;
}

std::optional<Proof> PeerSession::openProtected(net::SocketHandle control) {
  if (!options_.protectedExchange || !opensWithMagic(control)) return std::nullopt;
  OpenedChannel opened = answerOpening(control, keys_);
  if (!opened.failure.empty()) {
    say("control: the protected exchange failed: " + opened.failure);
    return Proof::failed;
  }
  sealer_ = std::move(opened.sealer);
  opener_ = std::move(opened.opener);
  say("control: protected exchange confirmed");
  return Proof::proven;
}

Proof PeerSession::receiveRequest(net::SocketHandle control, std::vector<std::uint8_t>* request) {
  if (opener_) return receiveRecord(control, request);
  request->assign(kMaxControlReply, 0);
  const int length = receiveSealedReply(control, keys_.controlKey(), keys_.controlNonce(),
                                        request->data(), kMaxControlReply, kRequestTimeout);
  if (length < 0) return length == kReplyUnopened ? Proof::failed : Proof::silent;
  request->resize(static_cast<std::size_t>(length));
  return Proof::proven;
}

Proof PeerSession::receiveRecord(net::SocketHandle control, std::vector<std::uint8_t>* request) {
  const auto until = std::chrono::steady_clock::now() + kRequestTimeout;
  std::uint8_t header[kRecordLengthSize];
  if (!net::receiveExactly(control, header, sizeof(header), until, nullptr)) return Proof::silent;
  const std::size_t sealed = recordLength(header);
  std::vector<std::uint8_t> bytes(sealed);
  request->assign(sealed, 0);
  if (sealed < kGcmTagSize ||
      !net::receiveExactly(control, bytes.data(), static_cast<int>(sealed), until, nullptr)) {
    return Proof::failed;
  }
  const int length = opener_->open(bytes.data(), sealed, request->data());
  if (length < 0) return Proof::failed;
  request->resize(static_cast<std::size_t>(length));
  return Proof::proven;
}

void PeerSession::reply(net::SocketHandle control, const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> record;
  if (sealer_) {
    record = sealer_->seal(data, length);
  } else {
    record.resize(length + kGcmTagSize);
    if (!gcmSeal(keys_.controlKey(), keys_.controlNonce(), data, record.data(),
                 static_cast<std::uint32_t>(length))) {
      record.clear();
    }
  }
  if (record.empty()) {
    say("control: a reply could not be sealed");
    return;
  }
  if (!options_.splitReplies) {
    net::sendBytes(control, record.data(), static_cast<int>(record.size()));
    return;
  }
  const int on = 1;
  setsockopt(static_cast<NativeSocket>(control), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&on), sizeof(on));
  for (const std::uint8_t byte : record) {
    net::sendBytes(control, &byte, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PeerSession::holdAfterAnswering(net::SocketHandle control) {
  const std::string list = "[]";
  reply(control, reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
  say("control: answered a request it could not open");
  // Until the client gives up and closes, or long past any reply's deadline.
  bool readable = false;
  net::pollReadable(&control, &readable, 1, 60000);
  say("control: the client closed");
}

std::string PeerSession::candidateList(net::SocketHandle control) const {
  if (!options_.candidates.empty()) return options_.candidates;
  std::string host = options_.dataHost;
  if (host.empty()) {
    host = net::localAddress(control).text();
  }
  return "[{\"host\":\"" + host + "\",\"port\":" + std::to_string(options_.dataPort) + "}]";
}

Proof PeerSession::prove(net::SocketHandle control) {
  if (const std::optional<Proof> opened = openProtected(control)) {
    if (*opened != Proof::proven) return *opened;
  } else if (options_.gateway) {
    if (const Proof token = acceptToken(control); token != Proof::proven) {
      say(token == Proof::silent ? "control: no token" : "control: token refused");
      return token;
    }
  }
  const auto asked = std::chrono::steady_clock::now();
  if (const Proof site = receiveRequest(control, &site_); site != Proof::proven) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    say("control: no site request (closed or unreadable after " + std::to_string(waited.count()) +
        " ms)");
    if (options_.answerUnopened) holdAfterAnswering(control);
    return site;
  }
  say("control: site " + std::string(site_.begin(), site_.end()));
  return Proof::proven;
}

bool PeerSession::answerControl(net::SocketHandle control) {
  std::vector<std::uint8_t> request;
  const std::string list = candidateList(control);
  reply(control, reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
  while (receiveRequest(control, &request) == Proof::proven) {
    if (request.size() >= kAuthRequestSize && std::memcmp(request.data(), "AUTH_TAG", 8) == 0) {
      auth_.recvSeq = loadLe64(request.data() + 16);
      auth_.localFlags = static_cast<std::uint16_t>(request[56] | request[57] << 8);
      const std::lock_guard lock(mutex_);
      ticket_ = randomBytes(kTicketSize);
      blob_ = randomBytes(static_cast<std::size_t>(options_.blobSize));
      reply(control, ticket_.data(), ticket_.size());
      say("control: ticket issued");
      continue;
    }
    if (request.size() >= 8 && std::memcmp(request.data(), "BOOT_TAG", 8) == 0) {
      const std::lock_guard lock(mutex_);
      if (std::vector<std::uint8_t>(request.begin() + 8, request.end()) != blob_) return false;
      config_.peerTime = unixSeconds() + options_.clockSkewSeconds;
      const auto base = randomBytes(4);
      config_.sendSeqBase = base[0] | base[1] << 8 | base[2] << 16 | std::uint64_t{base[3]} << 24;
      parseIp(options_.clientV6, &config_.clientV6);
      parseIp(options_.peerV6, &config_.peerV6);
      parseIp(options_.clientV4, &config_.clientV4);
      parseIp(options_.peerV4, &config_.peerV4);
      const auto key = randomBytes(16);
      std::copy(key.begin(), key.end(), config_.sessionKey.begin());
      config_.peerFlags = static_cast<std::uint16_t>(options_.flags);
      config_.peerRecvWindow = kWindow;
      config_.peerSendWindow = kWindow;
      const auto bytes = encodeSessionConfig(config_);
      reply(control, bytes.data(), bytes.size());
      handshakeDone_ = true;
      say("control: session configuration sent");
      return true;
    }
    return false;
  }
  return false;
}

void PeerSession::serveDataEndpoint() {
  std::string probe = settings::probeText();
  probe.push_back('\0');
  while (!handshakeDone_) {
    bool readable = false;
    net::SocketHandle socket = data_;
    if (net::pollReadable(&socket, &readable, 1, 50) <= 0) continue;
    std::uint8_t datagram[2000];
    net::SocketAddress from;
    const int length = net::receiveFrom(data_, datagram, sizeof(datagram), &from);
    if (length <= 0) continue;
    if (static_cast<std::size_t>(length) == probe.size() &&
        std::memcmp(datagram, probe.data(), probe.size()) == 0) {
      net::sendTo(data_, datagram, length, from);
      say("data: probe echoed");
      continue;
    }
    const std::lock_guard lock(mutex_);
    if (std::vector<std::uint8_t>(datagram, datagram + length) != ticket_) continue;
    client_ = from;
    const std::uint8_t notice[kWaitNoticeSize] = {0, 0, 0, 0};
    for (int i = 0; i < options_.waitNotices; ++i) net::sendTo(data_, notice, 4, from);
    net::sendTo(data_, blob_.data(), static_cast<int>(blob_.size()), from);
    say("data: boot blob sent to " + from.text());
  }
}

void PeerSession::runTunnel() {
  connect(static_cast<NativeSocket>(data_), client_.get(), client_.length);
  for (int i = 0; i < options_.forgedFrames; ++i) {
    const auto forged = randomBytes(100);
    net::sendBytes(data_, forged.data(), static_cast<int>(forged.size()));
  }
  // The peer's side of the tunnel: its own address is the "client" of its adapter.
  const AdapterAddresses addresses{config_.peerV4, config_.clientV4, config_.peerV6,
                                   config_.clientV6};
  Result<std::unique_ptr<Adapter>> adapter = makeAdapter_(addresses);
  if (!adapter.ok()) {
    say("session: no TUN device (" + adapter.failure().message + ")");
    return;
  }
  say("session: up");
  SystemRandom random;
  const PumpConfig pump{data_,
                        config_.sessionKey.data(),
                        auth_.recvSeq,
                        config_.sendSeqBase,
                        static_cast<std::uint16_t>(options_.flags),
                        auth_.localFlags,
                        kWindow,
                        kWindow,
                        7,
                        net::Segmentation::allowed,
                        &random};
  PacketPump(*adapter.value(), pump, stop_).run([] {});
  adapter.value().reset();
  // The data socket takes datagrams from anyone again, for the next client's set-up.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  connect(static_cast<NativeSocket>(data_), &unspecified, sizeof(unspecified));
  say("session: ended");
}

bool PeerSession::serve(net::Socket control) {
  std::thread endpoint(&PeerSession::serveDataEndpoint, this);
  const bool ok = answerControl(control.get());
  handshakeDone_ = true;
  endpoint.join();
  control.close();
  if (!ok) {
    say("control: set-up broke off");
    return false;
  }
  runTunnel();
  return true;
}

}  // namespace vortane::testpeer
