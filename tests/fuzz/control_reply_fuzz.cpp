// Replies on the control channel: the input is the plaintext a peer seals under the PIN's
// control key, delivered in pieces as the network may split it. The reply must open whole and
// then read as the candidate list does; the same bytes unsealed must never open.
//
// Input: one byte giving the size of the pieces, then the plaintext.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "common/json/json_reader.h"
#include "common/net/socket_os.h"
#include "service/tunnel/crypto/cipher.h"
#include "service/tunnel/crypto/pin_keys.h"
#include "service/tunnel/session/candidate_list.h"
#include "service/tunnel/exchange/control_channel.h"

namespace {

constexpr std::uint32_t kTagSize = 16;
constexpr auto kReplyWait = std::chrono::milliseconds(5000);

vortane::PinKeys testKeys() {
  auto keys = vortane::PinKeys::fromText("12345678");
  if (!keys.ok()) __builtin_trap();
  return std::move(keys.value());
}

// Writes `record` into one end of a socket pair in pieces and receives it at the other. Many
// small pieces fill the socket's buffer, so they are written while the reply is read.
int receiveInPieces(const std::vector<std::uint8_t>& record, std::size_t piece,
                    const vortane::PinKeys& keys, std::uint8_t* plaintext, int capacity) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
  std::thread writer([&] {
    // libFuzzer's timer signal may interrupt a send: it is then sent again.
    for (std::size_t at = 0; at < record.size();) {
      const std::size_t length = std::min(piece, record.size() - at);
      const ssize_t sent = ::send(ends[0], record.data() + at, length, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) break;
      at += static_cast<std::size_t>(sent);
    }
    ::shutdown(ends[0], SHUT_WR);
  });
  // The reader must not see libFuzzer's timer signal either: it is left to the writer.
  sigset_t timer, previous;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &timer, &previous);
  const int opened = vortane::receiveSealedReply(ends[1], keys.controlKey(), keys.controlNonce(),
                                                 plaintext, capacity, kReplyWait, kReplyWait);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // A reader that stops early must not leave the writer waiting for room.
  ::shutdown(ends[1], SHUT_RDWR);
  writer.join();
  ::close(ends[0]);
  ::close(ends[1]);
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const vortane::PinKeys keys = testKeys();
  const std::size_t piece = 1 + data[0] * 8u;
  const std::uint8_t* plain = data + 1;
  const auto length = static_cast<std::uint32_t>(
      std::min<std::size_t>(size - 1, vortane::kMaxControlReply - kTagSize));
  std::vector<std::uint8_t> record(length + kTagSize);
  if (!vortane::gcmSeal(keys.controlKey(), keys.controlNonce(), plain, record.data(), length)) {
    __builtin_trap();
  }
  std::uint8_t reply[vortane::kMaxControlReply];
  const int opened = receiveInPieces(record, piece, keys, reply, static_cast<int>(sizeof(reply)));
  if (length > 0 &&
      (opened != static_cast<int>(length) || std::memcmp(reply, plain, length) != 0)) {
    __builtin_trap();
  }
  // A record nobody sealed: the same bytes as they stand.
  std::vector<std::uint8_t> forged(data,
                                   data + std::min<std::size_t>(size, vortane::kMaxControlReply));
  if (forged.size() > kTagSize &&
      receiveInPieces(forged, piece, keys, reply, static_cast<int>(sizeof(reply))) > 0 &&
      !std::equal(forged.begin(), forged.end(), record.begin(), record.end())) {
    __builtin_trap();
  }
  if (opened <= 0) return 0;
  vortane::JsonTree list;
  const auto* text = reinterpret_cast<const char*>(reply);
  if (!vortane::parseJson(list.root, text, text + opened) || !vortane::isArray(list.root)) return 0;
  for (const vortane::CandidateEntry& entry : vortane::candidateEntries(list.root)) {
    vortane::net::SocketAddress address;
    (void)vortane::net::parseAddress(entry.host, entry.port, &address);
  }
  return 0;
}
