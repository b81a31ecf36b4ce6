#pragma once

// Every value that this client shares with its peers or that a deployment chooses. Each can be
// overridden by the environment variable of the same name, so tests can point the service at
// servers of their own; peers must use exactly the defaults.

#include <string>

namespace vortane::settings {

// The gateways' parent DNS domain, with its leading dot. VORTANE_GATEWAY_DOMAIN.
std::string gatewayDomain();
// Sent in every authorization request: 9 printable ASCII characters. VORTANE_CLIENT_SLOGAN.
std::string clientSlogan();
// Sent to every candidate data endpoint, which echoes it: 19 printable ASCII characters; the
// datagram adds a zero byte. VORTANE_PROBE_TEXT.
std::string probeText();
// The public resolver whose route tells the rendezvous its own IPv6 address; nothing is ever
// received from it. VORTANE_RESOLVER6.
std::string resolver6();
// The about page's links: the product's web site (also shown as the link's text), the maker's
// profile on X and the community's Discord invitation. VORTANE_WEB_SITE, VORTANE_X_PROFILE,
// VORTANE_DISCORD_INVITE.
std::string webSiteAddress();
std::string xProfileAddress();
std::string discordInviteAddress();
// Whether the tunnel may hand the system runs of datagrams to cut (UDP segmentation offload);
// "0" sends each datagram by itself, as on systems without it. VORTANE_UDP_SEGMENTATION.
bool udpSegmentation();
// Whether the tunnel may run without leak protection: only "off" allows it, for systems where
// filtering cannot exist (Windows under Wine). Without it a tunnel whose rules were refused is
// not brought up. VORTANE_LEAK_PROTECTION.
bool leakProtectionRequired();
// A file for the service's log instead of the system's own place; empty for none.
// VORTANE_LOG_FILE.
std::string logFile();

}  // namespace vortane::settings
