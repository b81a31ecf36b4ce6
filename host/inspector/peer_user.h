#pragma once

// Whether the other end of an accepted local connection runs as this program's user.

#include <QtGlobal>

namespace vortane::inspector {

bool peerIsThisUser(qintptr descriptor);

}  // namespace vortane::inspector
