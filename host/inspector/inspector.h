#pragma once

// The test inspector as the host program sees it: a plugin that lies beside the program in a
// build, never in the package, and is loaded only when a test asks for it.

#include <QString>
#include <QtPlugin>

class QQuickWindow;

namespace vortane::inspector {

class Inspector {
 public:
  virtual ~Inspector() = default;
  // Starts answering about `window` on the local socket `path`; false when it cannot listen.
  virtual bool start(QQuickWindow* window, const QString& path) = 0;
  // A state report the window took.
  virtual void stateShown(int state, int error) = 0;
  // Stops answering; the plugin itself lives until its library goes, after the window and the
  // application, so its socket must not.
  virtual void stop() = 0;
};

}  // namespace vortane::inspector

#define VORTANE_INSPECTOR_IID "vortane.inspector.Inspector/1"
Q_DECLARE_INTERFACE(vortane::inspector::Inspector, VORTANE_INSPECTOR_IID)
