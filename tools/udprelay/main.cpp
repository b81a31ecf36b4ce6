// A UDP relay that impairs what it forwards, for tunnel tests on kernels without netem. The
// first sender it hears is the client; everything from the client goes to the target, and
// everything from the target back to the client. Each datagram, in either direction, may be
// lost, sent twice, or held back until the next one has gone (reordering).
//
//   vortane-udprelay LISTEN-ADDR LISTEN-PORT TARGET-ADDR TARGET-PORT LOSS% DUP% REORDER%

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/net/socket_os.h"
#include "common/net/socket_system.h"

namespace {

using namespace vortane;
using Datagram = std::vector<unsigned char>;

struct Impairment {
  unsigned loss, duplicate, reorder;
};

class Direction {
 public:
  Direction(net::SocketHandle out, const Impairment& impairment, std::mt19937& random)
      : out_(out), impairment_(impairment), random_(random) {}

  void forward(const unsigned char* data, int length, const net::SocketAddress& to) {
    const unsigned roll = random_() % 100;
    if (roll < impairment_.loss) return;
    if (held_.empty() && random_() % 100 < impairment_.reorder) {
      held_.assign(data, data + length);
      heldTo_ = to;
      return;
    }
    net::sendTo(out_, data, length, to);
    if (random_() % 100 < impairment_.duplicate) net::sendTo(out_, data, length, to);
    release();
  }
  void release() {
    if (held_.empty()) return;
    net::sendTo(out_, held_.data(), static_cast<int>(held_.size()), heldTo_);
    held_.clear();
  }

 private:
  net::SocketHandle out_;
  Impairment impairment_;
  std::mt19937& random_;
  Datagram held_;
  net::SocketAddress heldTo_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s LISTEN-ADDR PORT TARGET-ADDR PORT LOSS%% DUP%% REORDER%%\n",
                 argv[0]);
    return 2;
  }
  net::SocketAddress listen, target, client;
  if (!net::parseAddress(argv[1], static_cast<std::uint16_t>(std::atoi(argv[2])), &listen) ||
      !net::parseAddress(argv[3], static_cast<std::uint16_t>(std::atoi(argv[4])), &target)) {
    std::fprintf(stderr, "bad address\n");
    return 2;
  }
  const Impairment impairment{static_cast<unsigned>(std::atoi(argv[5])),
                              static_cast<unsigned>(std::atoi(argv[6])),
                              static_cast<unsigned>(std::atoi(argv[7]))};
  net::Socket front(net::openSocket(listen.family(), SOCK_DGRAM));
  net::Socket back(net::openSocket(target.family(), SOCK_DGRAM));
  if (bind(static_cast<NativeSocket>(front.get()), listen.get(), listen.length) != 0) {
    std::fprintf(stderr, "cannot bind\n");
    return 1;
  }
  net::setBufferSizes(front.get(), 4 << 20);
  net::setBufferSizes(back.get(), 4 << 20);
  std::mt19937 random(7);
  Direction toTarget(back.get(), impairment, random);
  Direction toClient(front.get(), impairment, random);
  std::printf("relaying\n");
  std::fflush(stdout);
  unsigned char buffer[2048];
  for (;;) {
    const net::SocketHandle sockets[2] = {front.get(), back.get()};
    bool readable[2] = {false, false};
    if (net::pollReadable(sockets, readable, 2, 5) == 0) {
      // Nothing came: held datagrams go now, late rather than never.
      toTarget.release();
      toClient.release();
      continue;
    }
    net::SocketAddress from;
    if (readable[0]) {
      const int length = net::receiveFrom(front.get(), buffer, sizeof(buffer), &from);
      if (length >= 0) {
        client = from;
        toTarget.forward(buffer, length, target);
      }
    }
    if (readable[1] && client.length != 0) {
      const int length = net::receiveFrom(back.get(), buffer, sizeof(buffer), &from);
      if (length >= 0) toClient.forward(buffer, length, client);
    }
  }
}
