#pragma once

// The user interface's end of "vortane/hub" in the bridge's tests.

#include <cstdint>
#include <string>

#include "common/channel/method_channel.h"
#include "tests/support/channel_end.h"

namespace vortane::bridge {

using testing_support::Reply;

struct UiEnd : testing_support::ChannelEnd {
  explicit UiEnd(channels::ChannelMessenger& messenger)
      : ChannelEnd(messenger, channels::ChannelSide::ui) {}
};

inline channels::EncodableValue startupArguments(std::int32_t scanType, const std::string& siteId,
                                                 const std::string& pin, bool flag) {
  return channels::EncodableList{scanType, siteId, pin, flag};
}

}  // namespace vortane::bridge
