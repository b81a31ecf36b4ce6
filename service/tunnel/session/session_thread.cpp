#include "service/tunnel/session/session_thread.h"

#include <string>

#include "common/log/service_log.h"
#include "common/pipes/state_codes.h"
#include "common/settings/settings.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/pump/packet_device.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/engine_state.h"
#include "service/tunnel/session/session_setup.h"

namespace vortane {

void runSession() {
  EngineState& state = engine();
  const PumpConfig config{
      state.dataSocket.get(),
      state.sessionKey,
      state.sendSeq,
      state.recvSeq,
      state.localFlags,
      state.peerFlags,
      state.sendWindow,
      state.recvWindow,
      state.decryptBudget,
      settings::udpSegmentation() ? net::Segmentation::allowed : net::Segmentation::off};
  PumpEnd end = PumpEnd::stopRequested;
  {
    AdapterDevice device;
    PacketPump pump(device, config, state.stopFlag);
    pump.run([&pump] {
      // A session that ended by itself is a loss: the tunnel is made again, not landed.
      if (pump.endCause() == PumpEnd::stopRequested) {
        sessionHost().reportState(ServiceState::stopping, ServiceErrorCode::none);
      }
    });
    end = pump.endCause();
  }
  servicelog::write(std::string("session ended: ") + pumpEndText(end));
  if (end != PumpEnd::stopRequested) {
    holdTunnelForReconnect();
    sessionHost().reportState(ServiceState::discovering, ServiceErrorCode::connectionLost);
    sessionHost().sessionLost();
    return;
  }
  state.leakGuard.reset();
  state.dataSocket.close();
  closeAdapter();
  sessionHost().reportState(ServiceState::stoped, ServiceErrorCode::none);
}

void stopSession() {
  EngineState& state = engine();
  if (!state.dataSocket.valid()) return;
  state.stopFlag = 1;
  if (state.sessionThread.joinable()) state.sessionThread.join();
}

}  // namespace vortane
