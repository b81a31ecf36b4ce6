// Plays the system behind the Windows driver double: waits for the double's hello on a
// loopback UDP port, puts ICMP echo requests into the adapter's receive ring and expects the
// replies from the far end of the tunnel in its send ring; with "remove", then removes the adapter.
//   ring_pinger PORT COUNT [remove]   (exit 0 when every request was answered)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "common/net/socket_os.h"
#include "common/net/socket_system.h"
#include "tests/support/packets/ip_packets.h"

int main(int argc, char** argv) {
  using namespace vortane;
  if (argc != 3 && argc != 4) return 2;
  const int count = std::atoi(argv[2]);
  net::SocketAddress local, ring;
  net::parseAddress("127.0.0.1", static_cast<std::uint16_t>(std::atoi(argv[1])), &local);
  net::Socket socket(net::openSocket(AF_INET, SOCK_DGRAM));
  if (bind(socket.get(), local.get(), local.length) != 0) return 1;
  std::printf("waiting for the ring\n");
  std::fflush(stdout);
  unsigned char buffer[2048];
  net::SocketHandle handle = socket.get();
  bool readable = false;
  if (net::pollReadable(&handle, &readable, 1, 60000) <= 0 ||
      net::receiveFrom(socket.get(), buffer, sizeof(buffer), &ring) != 0) {
    std::printf("the ring never said hello\n");
    return 1;
  }
  const std::uint8_t client[4] = {10, 77, 0, 2};
  const std::uint8_t peer[4] = {10, 77, 0, 1};
  std::set<int> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int n = 1; n <= count; ++n) {
    const auto request = testing_ip::echoRequestV4(client, peer, static_cast<std::uint16_t>(n));
    net::sendTo(socket.get(), request.data(), static_cast<int>(request.size()), ring);
  }
  while (static_cast<int>(answered.size()) < count && std::chrono::steady_clock::now() < deadline) {
    if (net::pollReadable(&handle, &readable, 1, 200) <= 0) continue;
    const int length = net::receiveBytes(socket.get(), buffer, sizeof(buffer));
    if (length <= 0) continue;
    const testing_ip::Packet packet(buffer, buffer + length);
    for (int n = 1; n <= count; ++n) {
      if (testing_ip::isEchoReplyV4(packet, static_cast<std::uint16_t>(n))) answered.insert(n);
    }
  }
  // The system removes the adapter: the double's ring ends and signals its reader.
  if (argc == 4 && std::string(argv[3]) == "remove") net::sendTo(socket.get(), "", 0, ring);
  std::printf("%zu of %d echo requests answered through the tunnel\n", answered.size(), count);
  return static_cast<int>(answered.size()) == count ? 0 : 1;
}
