#pragma once

// Named method channels between the two ends of one program, the user interface and the native
// bridge: a call carries a method name and one argument and gets at most one reply (a value, an
// error, or `notImplemented` for a method nobody answers). Calls are delivered later, on the UI
// thread, through the poster; replies are given on the UI thread by whoever handles the call.
// Everything here is used on the UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "common/channel/encodable_value.h"
#include "common/channel/ui_thread.h"

namespace vortane::channels {

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// The reply to one call. Exactly one of the three is called, at most once.
class MethodResult {
 public:
  virtual ~MethodResult() = default;
  virtual void success(const EncodableValue& value) = 0;
  virtual void error(const std::string& code, const std::string& message,
                     const EncodableValue& details) = 0;
  virtual void notImplemented() = 0;
};

// A reply taken by three functions; any of them may be empty.
class MethodResultFunctions final : public MethodResult {
 public:
  using Success = std::function<void(const EncodableValue&)>;
  using Error = std::function<void(const std::string&, const std::string&, const EncodableValue&)>;
  using NotImplemented = std::function<void()>;
  MethodResultFunctions(Success onSuccess, Error onError, NotImplemented onNotImplemented)
      : onSuccess_(std::move(onSuccess)),
        onError_(std::move(onError)),
        onNotImplemented_(std::move(onNotImplemented)) {}

  void success(const EncodableValue& value) override;
  void error(const std::string& code, const std::string& message,
             const EncodableValue& details) override;
  void notImplemented() override;

 private:
  Success onSuccess_;
  Error onError_;
  NotImplemented onNotImplemented_;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

enum class ChannelSide { ui, native };

// Carries calls between the two sides' handlers. Calls still on their way when the messenger
// goes away are dropped.
class ChannelMessenger {
 public:
  explicit ChannelMessenger(UiPoster poster);
  ChannelMessenger(const ChannelMessenger&) = delete;
  ChannelMessenger& operator=(const ChannelMessenger&) = delete;

  // An empty handler removes the side's handler of that channel.
  void setHandler(ChannelSide side, const std::string& channel, MethodCallHandler handler);
  // Delivers `call` to side `to` of `channel`; with no handler there, the reply is
  // `notImplemented`. `result` may be null: the reply is then dropped.
  // The messenger must outlive every channel made on it.
  void send(ChannelSide to, const std::string& channel, MethodCall call,
            std::unique_ptr<MethodResult> result);

 private:
  using Handlers = std::map<std::pair<ChannelSide, std::string>, MethodCallHandler>;
  UiPoster poster_;
  std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
};

// One side's end of a named channel.
class MethodChannel {
 public:
  MethodChannel(ChannelMessenger& messenger, std::string name, ChannelSide side);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  // Calls arriving at this end; an empty handler removes it.
  void setMethodCallHandler(MethodCallHandler handler);
  // Calls `method` at the other end. Without `result` nobody waits for the reply.
  void invokeMethod(const std::string& method, EncodableValue arguments,
                    std::unique_ptr<MethodResult> result = nullptr);

 private:
  ChannelMessenger& messenger_;
  std::string name_;
  ChannelSide side_;
};

}  // namespace vortane::channels
