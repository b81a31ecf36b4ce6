// The Windows adapter against the driver double beside this program, whose rings cross a
// loopback UDP socket that this test holds: the test plays the system.

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tunnel/adapter/adapter.h"

namespace vortane {
namespace {

const AdapterAddresses kAddresses = {
    {10, 77, 0, 2},
    {10, 77, 0, 1},
    {0xfd, 0, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
    {0xfd, 0, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

using Bytes = std::vector<std::uint8_t>;

// The system's side of the double's rings.
class SystemSide {
 public:
  SystemSide() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(local);
    bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
    DWORD timeout = 5000;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof(timeout));
    SetEnvironmentVariableA("WINTUN_DOUBLE_PORT", std::to_string(ntohs(local.sin_port)).c_str());
  }
  ~SystemSide() {
    SetEnvironmentVariableA("WINTUN_DOUBLE_PORT", nullptr);
    closesocket(socket_);
  }

  // The double's hello at session start tells where its ring listens.
  bool awaitRing() {
    char hello[1];
    int size = sizeof(ring_);
    return recvfrom(socket_, hello, sizeof(hello), 0, reinterpret_cast<sockaddr*>(&ring_), &size) ==
           0;
  }
  void inject(const Bytes& packet) {
    sendto(socket_, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()),
           0, reinterpret_cast<sockaddr*>(&ring_), sizeof(ring_));
  }
  Bytes receive() {
    Bytes packet(65535);
    const int size =
        recv(socket_, reinterpret_cast<char*>(packet.data()), static_cast<int>(packet.size()), 0);
    packet.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return packet;
  }

 private:
  SOCKET socket_;
  sockaddr_in ring_{};
};

class AdapterWin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(loadWintun(), 0); }
  void TearDown() override {
    closeAdapter();
    SetEnvironmentVariableA("WINTUN_DOUBLE_FAIL", nullptr);
  }
};

TEST_F(AdapterWin, BindsOnceAndSetsUpOnlyWhenBound) {
  EXPECT_EQ(loadWintun(), 0);
  unloadWintun();
  EXPECT_EQ(setupAdapter(kAddresses), -1);
  EXPECT_EQ(loadWintun(), 0);
}

TEST_F(AdapterWin, AdapterOrRingFailureFailsTheSetUp) {
  SystemSide system;
  for (const char* step : {"create", "session"}) {
    SetEnvironmentVariableA("WINTUN_DOUBLE_FAIL", step);
    EXPECT_EQ(setupAdapter(kAddresses), -1) << step;
  }
  SetEnvironmentVariableA("WINTUN_DOUBLE_FAIL", nullptr);
  // Nothing was left half made: a normal set-up works afterwards.
  EXPECT_EQ(setupAdapter(kAddresses), 1);
}

TEST_F(AdapterWin, PacketsCrossTheRingsBothWays) {
  SystemSide system;
  // Wine lacks the address, route and DNS calls: they fail, and the set-up goes on.
  ASSERT_EQ(setupAdapter(kAddresses), 1);
  ASSERT_TRUE(system.awaitRing());

  std::uint8_t buffer[2000];
  EXPECT_EQ(waitPacket(20), 0);
  EXPECT_EQ(readPacket(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(lastAdapterError(), kRingEmpty);

  const Bytes big(1500, 0xAB);
  const Bytes small = {0x45, 0, 0, 20, 1, 2, 3, 4, 64, 17, 0, 0, 10, 77, 0, 1, 10, 77, 0, 2};
  system.inject(big);
  system.inject(small);
  ASSERT_EQ(waitPacket(5000), 1);
  EXPECT_EQ(readPacket(buffer, 1416), 1416);
  ASSERT_EQ(waitPacket(5000), 1);
  ASSERT_EQ(readPacket(buffer, 1416), static_cast<int>(small.size()));
  EXPECT_EQ(Bytes(buffer, buffer + small.size()), small);

  const Bytes out = {0x60, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(writePacket(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  EXPECT_EQ(system.receive(), out);

  closeAdapter();
  closeAdapter();
}

}  // namespace
}  // namespace vortane
