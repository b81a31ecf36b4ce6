#include "service/tunnel/session_thread.h"

#include "common/pipes/state_codes.h"
#include "service/control/lifecycle.h"
#include "service/tunnel/adapter.h"
#include "service/tunnel/engine_state.h"
#include "service/tunnel/packet_device.h"
#include "service/tunnel/packet_pump.h"

namespace vortane {

void runSession() {
  EngineState& state = engine();
  const PumpConfig config{state.dataSocket.get(), state.sessionKey, state.sendSeq,
                          state.recvSeq,          state.localFlags, state.peerFlags,
                          state.sendWindow,       state.recvWindow, state.decryptBudget};
  {
    AdapterDevice device;
    PacketPump pump(device, config, state.stopFlag);
    pump.run([] { reportState(stopping, none); });
  }
  state.dataSocket.close();
  closeAdapter();
  reportState(stoped, none);
}

void stopSession() {
  EngineState& state = engine();
  if (!state.dataSocket.valid()) return;
  state.stopFlag = 1;
  if (state.sessionThread.joinable()) state.sessionThread.join();
}

}  // namespace vortane
