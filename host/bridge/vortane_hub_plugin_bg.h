#pragma once

// The bridge that runs the tunnel service: it serves the UI pipe on which the service reports
// its states, starts the service detached with the user's choices (the PIN on its standard
// input, never on its command line), asks a service left from an earlier run for its state,
// and stops the service through its command pipe, ending it when it does not stop by itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/pipes/pipes.h"
#include "common/threads/stop_event.h"
#include "host/bridge/service_process.h"
#include "host/bridge/service_voices.h"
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
                            const std::string& pin, bool flag, bool shareLocalNetworks) override;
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

  // What the service of the current run has said on the UI pipe.
  enum class Heard { nothing, something, stoped };

  void stopServer();
  // Watches a service until its process ends: one that never said `stoped` tells the window
  // why nothing protects the traffic any more (or, when it said nothing at all, that it could
  // not start). A later start or the user's stop makes the watch moot.
  void watchService(std::shared_ptr<StartedService> service, std::uint64_t run);
  // A new run begins (a start, a stop, or a service found running): earlier watches fall
  // silent. Its number.
  std::uint64_t beginRun(Heard heard);
  std::uint64_t currentRun();
  // Waits, up to a limit, for the service's last words still on their way through the pipe.
  Heard lastWords(std::uint64_t run);
  // The command pipe is to be served by our service and nobody else.
  pipes::PeerCheck serviceOnly() const;

  // A service writes `stoped` just before it ends: its reader may take a moment to hand it on.
  static constexpr std::chrono::milliseconds kLastWords{1000};

  std::string servicePath_;
  // Fired as the bridge goes: every watch gives up.
  StopEvent closing_;
  std::mutex heardLock_;
  std::condition_variable heardChanged_;
  Heard heard_ = Heard::nothing;  // guarded by heardLock_
  std::uint64_t run_ = 0;         // guarded by heardLock_
  // Shared with the UI pipe's server, which may outlive us.
  std::shared_ptr<ServiceVoices> voices_ = std::make_shared<ServiceVoices>(kLastWords);
  pipes::PipeServer uiServer_;
  std::shared_ptr<ReaderLink> link_ = std::make_shared<ReaderLink>();
  std::thread serverThread_;  // not joinable when it could not be started
};

}  // namespace vortane::bridge
