#include "tools/testpeer/announce_listener.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/net/socket_system.h"

namespace vortane::testpeer {
namespace {

constexpr std::size_t kBase64Length = 32;
constexpr std::size_t kRecordSize = 22;
constexpr int kHeaderSize = 12;

// Undoes the label's replacements with the help of the case marks.
std::optional<std::string> base64Text(const std::string& label, const std::string& marks) {
  std::string text;
  for (std::size_t i = 0; i < kBase64Length; ++i) {
    const char c = label[i];
    switch (marks[i]) {
      case 'a':
        text.push_back('+');
        break;
      case 'd':
        text.push_back('/');
        break;
      case 'e':
        text.push_back('=');
        break;
      case 'u':
        text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        break;
      case 'l':
        text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

}  // namespace

std::optional<std::array<std::uint8_t, 22>> decodeAnnounceName(const std::string& name) {
  const auto dot = name.find('.');
  if (dot != kBase64Length || name.size() < dot + 1 + kBase64Length) return std::nullopt;
  const auto text = base64Text(name.substr(0, dot), name.substr(dot + 1, kBase64Length));
  if (!text) return std::nullopt;
  std::uint8_t decoded[kBase64Length];
  if (EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(text->data()),
                      static_cast<int>(kBase64Length)) < static_cast<int>(kRecordSize)) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 22> record;
  std::memcpy(record.data(), decoded, kRecordSize);
  return record;
}

std::optional<DnsQuestion> parseDnsQuery(const std::uint8_t* datagram, int length) {
  if (length < kHeaderSize) return std::nullopt;
  const bool isQuery = (datagram[2] & 0x80) == 0;
  const int questions = (datagram[4] << 8) | datagram[5];
  if (!isQuery || questions != 1) return std::nullopt;
  DnsQuestion question;
  int at = kHeaderSize;
  for (;;) {
    if (at >= length) return std::nullopt;
    const int labelLength = datagram[at++];
    if (labelLength == 0) break;
    if (labelLength > 63 || at + labelLength > length) return std::nullopt;
    if (!question.name.empty()) question.name.push_back('.');
    question.name.append(reinterpret_cast<const char*>(datagram + at), labelLength);
    at += labelLength;
  }
  if (at + 4 > length) return std::nullopt;  // type and class
  question.end = at + 4;
  return question;
}

AnnounceListener::AnnounceListener(const std::string& address, net::SocketHandle dataSocket)
    : data_(dataSocket) {
  net::SocketAddress local;
  if (!net::parseAddress(address, 53, &local)) return;
  socket_ = net::Socket(net::openSocket(local.family(), SOCK_DGRAM));
  if (bind(static_cast<NativeSocket>(socket_.get()), local.get(), local.length) != 0) {
    socket_.close();
    return;
  }
  thread_ = std::thread(&AnnounceListener::serve, this);
}

AnnounceListener::~AnnounceListener() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

void AnnounceListener::serve() {
  while (!stopping_.load()) {
    net::SocketHandle socket = socket_.get();
    bool readable = false;
    if (net::pollReadable(&socket, &readable, 1, 100) <= 0) continue;
    std::uint8_t query[512];
    net::SocketAddress from;
    const int length = net::receiveFrom(socket, query, sizeof(query), &from);
    const auto question = parseDnsQuery(query, length);
    if (!question) continue;
    if (const auto record = decodeAnnounceName(question->name)) contact(*record);
    answer(query, *question, from);
  }
}

// "No such name", with the question repeated, so the client's resolver stops asking.
void AnnounceListener::answer(const std::uint8_t* query, const DnsQuestion& question,
                              const net::SocketAddress& from) {
  std::uint8_t reply[512];
  std::memcpy(reply, query, static_cast<std::size_t>(question.end));
  reply[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x01));  // response, keep RD
  reply[3] = 0x83;                                                 // RA, NXDOMAIN
  std::memset(reply + 6, 0, 6);                                    // no records
  net::sendTo(socket_.get(), reply, question.end, from);
}

void AnnounceListener::contact(const std::array<std::uint8_t, 22>& record) {
  const auto port = static_cast<std::uint16_t>((record[20] << 8) | record[21]);
  const net::SocketAddress client = net::ipv6Address(record.data(), port);
  net::sendTo(data_, record.data() + 16, 4, client);
  std::printf("rendezvous: contact sent to [%s]:%u\n", client.text().c_str(), port);
  std::fflush(stdout);
}

}  // namespace vortane::testpeer
