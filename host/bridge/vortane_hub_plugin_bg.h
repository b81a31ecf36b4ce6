#pragma once

// The bridge that runs the tunnel service: it serves the UI pipe on which the service reports
// its states, starts the service detached with the user's choices (the PIN on its standard
// input, never on its command line), asks a service left from an earlier run for its state,
// and stops the service through its command pipe, ending it when it does not stop by itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/pipes/pipes.h"
#include "host/bridge/service_process.h"
#include "host/bridge/vortane_hub_plugin.h"

namespace vortane::bridge {

class VortaneHubPluginBG final : public VortaneHubPlugin {
 public:
  // `servicePath`: the service program to start, find and end (servicePathBesideProgram() in
  // the host program).
  VortaneHubPluginBG(std::unique_ptr<channels::MethodChannel> channel, channels::UiPoster poster,
                     std::string servicePath);
  // Stops the UI-pipe server; a running service is left running.
  ~VortaneHubPluginBG() override;

  std::int32_t startService(std::int32_t scanType, const std::string& siteId,
                            const std::string& pin, bool flag) override;
  std::int32_t stopService() override;

  // Every 4-byte value on the UI pipe: a state message, or a negative value that stops the
  // server.
  void onUiPipeValue(std::int32_t value);
  void terminateRunningServices();

 private:
  // How pipe readers, which may outlive us, reach the plugin: cut when we go.
  struct ReaderLink {
    std::mutex lock;
    VortaneHubPluginBG* plugin = nullptr;
  };

  void stopServer();
  // Tells the window when the service just started ends with a failure.
  void watchStart(std::shared_ptr<StartedService> service);

  std::string servicePath_;
  pipes::PipeServer uiServer_;
  std::shared_ptr<ReaderLink> link_ = std::make_shared<ReaderLink>();
  std::thread serverThread_;  // not joinable when it could not be started
};

}  // namespace vortane::bridge
