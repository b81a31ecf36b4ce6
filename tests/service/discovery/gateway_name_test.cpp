#include "service/discovery/gateway_name.h"

#include <gtest/gtest.h>

#include "service/tunnel/crypto/pin_keys.h"

namespace vortane {
namespace {

TEST(GatewayName, RegionFromThePinValue) {
  struct Case {
    const char* pin;
    const char* name;
  } const cases[] = {
      {"12345678", "gate.as02.gw.test"},  // 12345678 mod 5 = 3
      {"00000000", "gate.use1.gw.test"}, {"00000001", "gate.usw1.gw.test"},
      {"00000002", "gate.eu01.gw.test"}, {"00000004", "gate.as01.gw.test"},
      {"x", "gate.use1.gw.test"},        {"-1", "gate.use1.gw.test"},  // 2^64 - 1 mod 5 = 0
      {"-2", "gate.as01.gw.test"},
  };
  for (const Case& c : cases) {
    const auto keys = PinKeys::fromText(c.pin);
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(gatewayHostName(keys.value().region(), ".gw.test"), c.name) << c.pin;
  }
}

}  // namespace
}  // namespace vortane
