#pragma once

// The gateway domain's name server as far as the rendezvous needs one: it reads the client's
// announcement out of the query name and makes contact from the peer's data socket with the
// 4-byte nonce. Every query is answered "no such name".

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "common/net/socket_os.h"

namespace vortane::testpeer {

// The 22 record bytes an announce name carries, or nothing when the name is not one.
std::optional<std::array<std::uint8_t, 22>> decodeAnnounceName(const std::string& name);

// The name asked in a DNS query (labels joined by dots) and the offset just past its question;
// nothing when the datagram is not a query of one question.
struct DnsQuestion {
  std::string name;
  int end = 0;
};
std::optional<DnsQuestion> parseDnsQuery(const std::uint8_t* datagram, int length);

class AnnounceListener {
 public:
  // Serves UDP port 53 of `address`; contact is made from `dataSocket`.
  AnnounceListener(const std::string& address, net::SocketHandle dataSocket);
  ~AnnounceListener();
  AnnounceListener(const AnnounceListener&) = delete;
  AnnounceListener& operator=(const AnnounceListener&) = delete;
  bool listening() const { return socket_.valid(); }

 private:
  void serve();
  void answer(const std::uint8_t* query, const DnsQuestion& question,
              const net::SocketAddress& from);
  void contact(const std::array<std::uint8_t, 22>& record);

  net::Socket socket_;
  net::SocketHandle data_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vortane::testpeer
