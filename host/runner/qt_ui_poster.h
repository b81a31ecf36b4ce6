#pragma once

// The UI poster of the host program: a queued invocation on the object's thread (the UI
// thread). Tasks posted after the object is gone are dropped.

#include <QObject>

#include "common/channel/ui_thread.h"

namespace vortane::runner {

channels::UiPoster queuedPoster(QObject* context);

}  // namespace vortane::runner
