#include "common/settings/settings.h"

#include <cstdlib>

namespace vortane::settings {
namespace {

// The environment's value when it has the required length (any length when 0), else the
// default: a value of the wrong size would break the messages built from it.
std::string setting(const char* name, const char* fallback, std::size_t length = 0) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  const std::string text(value);
  return length == 0 || text.size() == length ? text : fallback;
}

}  // namespace

std::string gatewayDomain() {
  return setting("VORTANE_GATEWAY_DOMAIN", ".gw.vortane.example");
}
std::string clientSlogan() {
  return setting("VORTANE_CLIENT_SLOGAN", "vtn-any/1", 9);
}
std::string probeText() {
  return setting("VORTANE_PROBE_TEXT", "VORTANE-PROBE-00001", 19);
}
std::string resolver6() {
  return setting("VORTANE_RESOLVER6", "2400:3200:baba::1");
}
std::string webSiteAddress() {
  return setting("VORTANE_WEB_SITE", "https://vortane.example/");
}
std::string xProfileAddress() {
  return setting("VORTANE_X_PROFILE", "https://x.com/vortane_example");
}
std::string discordInviteAddress() {
  return setting("VORTANE_DISCORD_INVITE", "https://discord.gg/vortane-example");
}
bool leakProtectionRequired() {
  return setting("VORTANE_LEAK_PROTECTION", "on") != "off";
}
std::string logFile() {
  return setting("VORTANE_LOG_FILE", "");
}
bool udpSegmentation() {
  return setting("VORTANE_UDP_SEGMENTATION", "1") != "0";
}

}  // namespace vortane::settings
