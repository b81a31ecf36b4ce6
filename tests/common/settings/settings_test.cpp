#include "common/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vortane::settings {
namespace {

void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  if (*value == '\0') {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
#endif
}

TEST(Settings, DefaultsAndOverridesOfTheRightSize) {
  setVariable("VORTANE_CLIENT_SLOGAN", "");
  setVariable("VORTANE_PROBE_TEXT", "");
  setVariable("VORTANE_GATEWAY_DOMAIN", "");
  EXPECT_EQ(clientSlogan(), "vtn-any/1");
  EXPECT_EQ(probeText(), "VORTANE-PROBE-00001");
  EXPECT_EQ(gatewayDomain(), ".gw.vortane.example");

  setVariable("VORTANE_GATEWAY_DOMAIN", ".gw.test");
  setVariable("VORTANE_CLIENT_SLOGAN", "test-ok/9");
  setVariable("VORTANE_PROBE_TEXT", "too short");
  EXPECT_EQ(gatewayDomain(), ".gw.test");
  EXPECT_EQ(clientSlogan(), "test-ok/9");
  EXPECT_EQ(probeText(), "VORTANE-PROBE-00001") << "a probe of the wrong size is not used";
  setVariable("VORTANE_GATEWAY_DOMAIN", "");
  setVariable("VORTANE_CLIENT_SLOGAN", "");
  setVariable("VORTANE_PROBE_TEXT", "");
}

}  // namespace
}  // namespace vortane::settings
