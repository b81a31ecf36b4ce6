// A UDP relay that impairs what it forwards, for tunnel tests on kernels without netem. As a
// NAT does, it gives each sender of its own a socket towards the target: what the target
// answers on that socket goes back to that sender alone (a late echo to a client's probe socket
// never reaches its data socket). Each datagram, in either direction, may be lost, sent twice,
// or held back until the next one has gone (reordering).
//
//   vortane-udprelay LISTEN-ADDR LISTEN-PORT TARGET-ADDR TARGET-PORT LOSS% DUP% REORDER%

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// One sender and the socket that speaks for it to the target.
struct Flow {
  Flow(const net::SocketAddress& from, net::SocketHandle front, const Impairment& impairment,
       std::mt19937& random, int family)
      : client(from),
        back(net::openSocket(family, SOCK_DGRAM)),
        toTarget(back.get(), impairment, random),
        toClient(front, impairment, random) {
    net::setBufferSizes(back.get(), 4 << 20);
  }
  net::SocketAddress client;
  net::Socket back;
  Direction toTarget;
  Direction toClient;
};

bool sameAddress(const net::SocketAddress& a, const net::SocketAddress& b) {
  return a.length == b.length &&
         std::memcmp(a.get(), b.get(), static_cast<std::size_t>(a.length)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s LISTEN-ADDR PORT TARGET-ADDR PORT LOSS%% DUP%% REORDER%%\n",
                 argv[0]);
    return 2;
  }
  net::SocketAddress listen, target;
  if (!net::parseAddress(argv[1], static_cast<std::uint16_t>(std::atoi(argv[2])), &listen) ||
      !net::parseAddress(argv[3], static_cast<std::uint16_t>(std::atoi(argv[4])), &target)) {
    std::fprintf(stderr, "bad address\n");
    return 2;
  }
  const Impairment impairment{static_cast<unsigned>(std::atoi(argv[5])),
                              static_cast<unsigned>(std::atoi(argv[6])),
                              static_cast<unsigned>(std::atoi(argv[7]))};
  net::Socket front(net::openSocket(listen.family(), SOCK_DGRAM));
  if (bind(static_cast<NativeSocket>(front.get()), listen.get(), listen.length) != 0) {
    std::fprintf(stderr, "cannot bind\n");
    return 1;
  }
  net::setBufferSizes(front.get(), 4 << 20);
  std::mt19937 random(7);
  std::vector<std::unique_ptr<Flow>> flows;
  std::printf("relaying\n");
  std::fflush(stdout);
  unsigned char buffer[2048];
  for (;;) {
    std::vector<net::SocketHandle> sockets = {front.get()};
    for (const auto& flow : flows) sockets.push_back(flow->back.get());
    std::unique_ptr<bool[]> readable(new bool[sockets.size()]());
    if (net::pollReadable(sockets.data(), readable.get(), static_cast<int>(sockets.size()), 5) ==
        0) {
      // Nothing came: held datagrams go now, late rather than never.
      for (const auto& flow : flows) {
        flow->toTarget.release();
        flow->toClient.release();
      }
      continue;
    }
    net::SocketAddress from;
    if (readable[0]) {
      const int length = net::receiveFrom(front.get(), buffer, sizeof(buffer), &from);
      if (length >= 0) {
        auto found = std::find_if(flows.begin(), flows.end(), [&](const auto& flow) {
          return sameAddress(flow->client, from);
        });
        if (found == flows.end()) {
          flows.push_back(
              std::make_unique<Flow>(from, front.get(), impairment, random, target.family()));
          found = flows.end() - 1;
        }
        (*found)->toTarget.forward(buffer, length, target);
      }
    }
    // Flows made just now were not polled.
    for (std::size_t i = 0; i + 1 < sockets.size(); ++i) {
      if (!readable[i + 1]) continue;
      Flow& flow = *flows[i];
      const int length = net::receiveFrom(flow.back.get(), buffer, sizeof(buffer), &from);
      if (length >= 0) flow.toClient.forward(buffer, length, flow.client);
    }
  }
}
