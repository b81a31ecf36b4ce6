#pragma once

// The computer as a problem report shows it, read by the user's own program (nothing here
// needs rights the user lacks): the system, the network adapters with their addresses, the
// routes and the name servers, each in plain lines. Addresses appear in full here; the report
// redacts them.

#include <string>

namespace vortane::report {

// The account this program runs as, as the system names it; empty when it will not say.
std::string userName();
// The system's name, version and architecture, in one line.
std::string osDescription();
// One line per adapter: its name, whether it is up, its addresses with their prefix lengths.
std::string adaptersText();
// One line per route of the main table: destination, gateway, adapter, metric.
std::string routesText();
// One line per name server the system asks.
std::string nameServersText();

}  // namespace vortane::report
