#pragma once

// The test inspector, started when VORTANE_INSPECTOR names the socket to answer on and its
// plugin lies beside the program (a build, never the package). Without either the program runs
// as it always does.

#include <QPluginLoader>
#include <QQuickWindow>

#include "host/inspector/inspector.h"
#include "vortane_hub/hub_model.h"

namespace vortane::runner {

class InspectorLoader {
 public:
  InspectorLoader(QQuickWindow& window, hub::HubModel& model);
  ~InspectorLoader();
  InspectorLoader(const InspectorLoader&) = delete;
  InspectorLoader& operator=(const InspectorLoader&) = delete;

 private:
  QPluginLoader loader_;
  inspector::Inspector* inspector_ = nullptr;
};

}  // namespace vortane::runner
