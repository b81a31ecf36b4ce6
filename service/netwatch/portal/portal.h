#pragma once

// Whether the network in use makes the user sign in before anything else gets through (a
// captive portal: hotel, airport, train), as the system's own check says.

namespace vortane::netwatch {

enum class Portal {
  unknown,         // no check runs, or none has answered yet
  none,            // the check found no sign-in page
  signInRequired,  // the check met a sign-in page
};

}  // namespace vortane::netwatch
