#include "service/tunnel/session/session_thread.h"

#include <string>

#include "common/log/service_log.h"
#include "common/pipes/state_codes.h"
#include "common/settings/settings.h"
#include "service/tunnel/adapter/adapter.h"
#include "service/tunnel/pump/packet_device.h"
#include "service/tunnel/pump/packet_pump.h"
#include "service/tunnel/session/data_path.h"
#include "service/tunnel/session/engine_state.h"
#include "service/tunnel/session/session_setup.h"

namespace vortane {
namespace {

// Why the session ended, all told: the user's stop wins over any loss seen at the same time.
PumpEnd sessionEnd(PumpEnd pumpCause) {
  const PumpEnd outside = engine().lossCause.exchange(PumpEnd::stopRequested);
  if (sessionHost().currentState() == ServiceState::stopping) return PumpEnd::stopRequested;
  return pumpCause != PumpEnd::stopRequested ? pumpCause : outside;
}

}  // namespace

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
  noteSessionLocal(net::localAddress(state.dataSocket.get()));
  PumpEnd end = PumpEnd::stopRequested;
  {
    AdapterDevice device;
    PacketPump pump(device, config, state.stopFlag);
    pump.run([&pump, &end] {
      end = sessionEnd(pump.endCause());
      // A session that ended by itself is a loss: the tunnel is made again, not landed.
      if (end == PumpEnd::stopRequested) {
        sessionHost().reportState(ServiceState::stopping, ServiceErrorCode::none);
      }
    });
  }
  noteSessionLocal({});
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

void loseSession(PumpEnd cause) {
  EngineState& state = engine();
  if (sessionHost().currentState() != ServiceState::started) return;
  PumpEnd none = PumpEnd::stopRequested;
  if (state.lossCause.compare_exchange_strong(none, cause)) state.stopFlag = 1;
}

void stopSession() {
  EngineState& state = engine();
  if (!state.dataSocket.valid()) return;
  state.stopFlag = 1;
  if (state.sessionThread.joinable()) state.sessionThread.join();
}

}  // namespace vortane
