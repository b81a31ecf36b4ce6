#pragma once

// The user interface's view of the tunnel service: the user-interface end of "vortane/hub",
// the last state the native bridge reported, and the user's commands as channel calls. Every
// "stateChanged" that is taken notifies, whether or not the state changed.

#include <QObject>
#include <QString>
#include <memory>

#include "common/channel/method_channel.h"
#include "common/pipes/state_codes.h"

namespace vortane::hub {

class HubModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int state READ stateNumber NOTIFY changed)

 public:
  // How the service looks for its peer; the user interface sends only `autoScan` (3).
  enum class ScanType { lanFirst = 1, internetFirst = 2, autoScan = 3 };

  // Takes the user interface's end of the channel and asks the native side for the state.
  explicit HubModel(channels::ChannelMessenger& messenger, QObject* parent = nullptr);
  // Detaches from the channel.
  ~HubModel() override;

  ServiceState state() const { return state_; }
  int stateNumber() const { return static_cast<int>(state_); }
  // The error code of the last report that was taken whole.
  ServiceErrorCode lastError() const { return lastError_; }

  // `shareLocalNetworks` goes as a fifth value, which bridges that know only four pass over.
  void startup(ScanType scanType, const QString& siteId, const QString& pin, bool flag,
               bool shareLocalNetworks = false);
  void shutdown();

 signals:
  void changed();

 private:
  void onCall(const channels::MethodCall& call, channels::MethodResult& result);

  channels::MethodChannel channel_;
  ServiceState state_ = ServiceState::stoped;
  ServiceErrorCode lastError_ = ServiceErrorCode::none;
};

}  // namespace vortane::hub
