// The Windows adapter against the driver double beside this program, whose rings cross a
// loopback UDP socket that this test holds: the test plays the system.

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/threads/wait_handles.h"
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

// The driver double beside this program, bound for one test; its failures are switched off after.
class AdapterWin : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = AdapterLibrary::bind();
    if (bound.ok()) library_ = std::move(bound.value());
    ASSERT_NE(library_, nullptr) << bound.failure().message;
  }
  void TearDown() override { SetEnvironmentVariableA("WINTUN_DOUBLE_FAIL", nullptr); }

  std::unique_ptr<AdapterLibrary> library_;
};

TEST_F(AdapterWin, AdapterOrRingFailureFailsTheSetUpAndLeavesNothing) {
  SystemSide system;
  for (const char* step : {"create", "session"}) {
    SetEnvironmentVariableA("WINTUN_DOUBLE_FAIL", step);
    const auto adapter = library_->create(kAddresses);
    ASSERT_FALSE(adapter.ok()) << step;
    EXPECT_EQ(adapter.failure().code, ServiceErrorCode::adapterFailed) << step;
    EXPECT_FALSE(adapter.failure().message.empty()) << step;
  }
  SetEnvironmentVariableA("WINTUN_DOUBLE_FAIL", nullptr);
  // Nothing was left half made: a normal set-up works afterwards.
  EXPECT_TRUE(library_->create(kAddresses).ok());
}

TEST_F(AdapterWin, PacketsCrossTheRingsBothWays) {
  SystemSide system;
  // Wine lacks the address, route and DNS calls: they fail, and the set-up goes on.
  auto made = library_->create(kAddresses);
  ASSERT_TRUE(made.ok()) << made.failure().message;
  Adapter& adapter = *made.value();
  ASSERT_TRUE(system.awaitRing());

  std::uint8_t buffer[2000];
  // Waited on beside other handles, as the pump's sender does.
  const std::intptr_t readable = adapter.readHandle();
  const auto waitMs = [&](int ms) {
    return waitForAny(&readable, 1,
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) == 0;
  };
  EXPECT_FALSE(waitMs(20));
  EXPECT_EQ(adapter.read(buffer, sizeof(buffer)), kNoPacket);

  const Bytes big(1500, 0xAB);
  const Bytes small = {0x45, 0, 0, 20, 1, 2, 3, 4, 64, 17, 0, 0, 10, 77, 0, 1, 10, 77, 0, 2};
  system.inject(big);
  system.inject(small);
  ASSERT_TRUE(waitMs(5000));
  EXPECT_EQ(adapter.read(buffer, 1416), 1416);
  ASSERT_TRUE(waitMs(5000));
  ASSERT_EQ(adapter.read(buffer, 1416), static_cast<int>(small.size()));
  EXPECT_EQ(Bytes(buffer, buffer + small.size()), small);

  const Bytes out = {0x60, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(adapter.write(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  EXPECT_EQ(system.receive(), out);
}

}  // namespace
}  // namespace vortane
