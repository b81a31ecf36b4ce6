// The adapter on a real TUN device, in this test program's own network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/json/json_reader.h"
#include "common/json/json_value.h"
#include "common/threads/wait_handles.h"
#include "service/tunnel/adapter/adapter.h"
#include "tests/support/packets/ip_packets.h"
#include "tools/hostsim/child_process.h"

namespace vortane {
namespace {

using std::chrono::milliseconds;
using testing_ip::Packet;

const AdapterAddresses kAddresses = {
    {10, 77, 0, 2},
    {10, 77, 0, 1},
    {0xfd, 0, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
    {0xfd, 0, 0, 0x77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};

// What a shell command prints.
std::string output(const std::string& command) {
  std::string text;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) text += buffer;
  return text;
}

// `ip -j` output as a tree.
class IpJson {
 public:
  explicit IpJson(const std::string& arguments) : text_(output("ip -j " + arguments)) {
    EXPECT_TRUE(parseJson(tree_.root, text_.c_str(), nullptr)) << text_;
  }
  std::uint32_t size() const { return arraySize(tree_.root); }
  std::string text(std::uint32_t item, const char* name) const {
    const JsonValue* value = findMember(*arrayItem(tree_.root, item), name, -1);
    return value == nullptr ? "" : getString(*value);
  }
  int number(std::uint32_t item, const char* name) const {
    const JsonValue* value = findMember(*arrayItem(tree_.root, item), name, -1);
    return value == nullptr ? -1 : getInt(*value);
  }
  const JsonValue& root() const { return tree_.root; }

 private:
  std::string text_;
  JsonTree tree_;
};

// Brings the adapter up for one test and always takes it down again.
class AdapterOnTun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto library = AdapterLibrary::bind();
    ASSERT_TRUE(library.ok()) << library.failure().message;
    library_ = std::move(library.value());
    auto adapter = library_->create(kAddresses);
    ASSERT_TRUE(adapter.ok()) << adapter.failure().message;
    adapter_ = std::move(adapter.value());
  }
  void TearDown() override {
    adapter_.reset();
    library_.reset();
  }

  // The next packet of the given IP version, skipping others the kernel sends on its own.
  Packet nextPacket(int ipVersion, int capacity = 2000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      Packet packet(static_cast<std::size_t>(capacity));
      const int size = adapter_->read(packet.data(), capacity);
      if (size < 0) {
        EXPECT_EQ(size, kNoPacket);
        const std::intptr_t handle = adapter_->readHandle();
        waitForAny(&handle, 1, deadline);
        continue;
      }
      packet.resize(static_cast<std::size_t>(size));
      if (testing_ip::version(packet) == ipVersion) return packet;
    }
    return {};
  }

  std::unique_ptr<AdapterLibrary> library_;
  std::unique_ptr<Adapter> adapter_;
};

TEST_F(AdapterOnTun, DeviceHasItsAddressesRoutesAndMtu) {
  const IpJson link("link show dev VORTANE");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link.number(0, "mtu"), kAdapterMtu);

  const IpJson v4("-4 addr show dev VORTANE");
  const JsonValue* v4info = findMember(*arrayItem(v4.root(), 0), "addr_info", -1);
  ASSERT_NE(v4info, nullptr);
  EXPECT_STREQ(getString(*findMember(*arrayItem(*v4info, 0), "local", -1)), "10.77.0.2");
  EXPECT_EQ(getInt(*findMember(*arrayItem(*v4info, 0), "prefixlen", -1)), 32);
  const IpJson v6("-6 addr show dev VORTANE scope global");
  const JsonValue* v6info = findMember(*arrayItem(v6.root(), 0), "addr_info", -1);
  ASSERT_NE(v6info, nullptr);
  EXPECT_STREQ(getString(*findMember(*arrayItem(*v6info, 0), "local", -1)), "fd00:77::2");
  EXPECT_EQ(getInt(*findMember(*arrayItem(*v6info, 0), "prefixlen", -1)), 128);

  struct Route {
    const char* family;
    const char* destination;
    const char* gateway;
  } const routes[] = {
      {"-4", "10.77.0.1", ""},
      {"-4", "default", "10.77.0.1"},
      {"-6", "fd00:77::1", ""},
      {"-6", "default", "fd00:77::1"},
  };
  for (const Route& expected : routes) {
    const IpJson table(std::string(expected.family) + " route show dev VORTANE");
    bool found = false;
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      if (table.text(i, "dst") != expected.destination) continue;
      found = true;
      EXPECT_EQ(table.text(i, "gateway"), expected.gateway) << expected.destination;
      if (*expected.gateway != '\0') {
        EXPECT_EQ(table.number(i, "metric"), 1);
      }
    }
    EXPECT_TRUE(found) << expected.destination;
  }
}

TEST_F(AdapterOnTun, PingsCrossTheDeviceBothWays) {
  struct Case {
    const char* family;
    const char* peer;
    int version;
  } const cases[] = {{"-4", "10.77.0.1", 4}, {"-6", "fd00:77::1", 6}};
  for (const Case& c : cases) {
    hostsim::ChildProcess ping("/usr/bin/ping", {c.family, "-c", "1", "-W", "5", c.peer});
    ASSERT_TRUE(ping.started());
    Packet reply;
    while (reply.empty()) {
      const Packet request = nextPacket(c.version);
      ASSERT_FALSE(request.empty()) << "no echo request reached the adapter";
      reply = testing_ip::echoReply(request);
    }
    ASSERT_EQ(adapter_->write(reply.data(), static_cast<int>(reply.size())),
              static_cast<int>(reply.size()));
    EXPECT_EQ(ping.wait(milliseconds(10000)), 0) << c.peer;
  }
}

TEST_F(AdapterOnTun, LongPacketIsCutToCapacityAndTheNextReadGetsTheNextPacket) {
  // Room for a 1500-byte packet on the link, for this test only.
  ASSERT_EQ(std::system("ip link set dev VORTANE mtu 1500"), 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);
  std::copy(kAddresses.peerV4.begin(), kAddresses.peerV4.end(),
            reinterpret_cast<std::uint8_t*>(&peer.sin_addr));
  const std::vector<std::uint8_t> big(1500 - 28, 0xAB);
  const std::vector<std::uint8_t> small(10, 0xCD);
  for (const auto* payload : {&big, &small}) {
    ASSERT_EQ(::sendto(sender, payload->data(), payload->size(), 0,
                       reinterpret_cast<sockaddr*>(&peer), sizeof(peer)),
              static_cast<ssize_t>(payload->size()));
  }
  ::close(sender);
  const Packet first = nextPacket(4, 1416);
  EXPECT_EQ(first.size(), 1416u);
  const Packet second = nextPacket(4, 1416);
  EXPECT_EQ(second.size(), 20u + 8u + small.size());
  ASSERT_GE(second.size(), 30u);
  EXPECT_EQ(second.back(), 0xCD);
}

TEST(AdapterLifetime, ItsEndRemovesTheDeviceAndItsRoutesAndItCanBeMadeAgain) {
  auto library = AdapterLibrary::bind();
  ASSERT_TRUE(library.ok()) << library.failure().message;
  for (int round = 0; round < 2; ++round) {
    auto adapter = library.value()->create(kAddresses);
    ASSERT_TRUE(adapter.ok()) << adapter.failure().message;
    EXPECT_NE(::if_nametoindex(kAdapterName), 0u);
    // A second adapter of the same name while the first lives is refused, as adapterFailed.
    const auto second = library.value()->create(kAddresses);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.failure().code, ServiceErrorCode::adapterFailed);
    EXPECT_FALSE(second.failure().message.empty());
    adapter.value().reset();
    EXPECT_EQ(::if_nametoindex(kAdapterName), 0u);
    EXPECT_EQ(output("ip route show; ip -6 route show").find("77"), std::string::npos);
  }
}

}  // namespace
}  // namespace vortane
