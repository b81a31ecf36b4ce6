#include "host/bridge/service_voices.h"

#include <algorithm>

namespace vortane::bridge {

void ServiceVoices::started(long processId) {
  if (processId <= 0) return;
  const std::lock_guard guard(lock_);
  voices_.push_back({processId, std::nullopt});
}

void ServiceVoices::ended(long processId, Clock::time_point when) {
  const std::lock_guard guard(lock_);
  forgetSilent(when);
  for (Voice& voice : voices_) {
    if (voice.processId == processId && !voice.endedAt) voice.endedAt = when;
  }
}

bool ServiceVoices::speaks(long processId, Clock::time_point now) {
  const std::lock_guard guard(lock_);
  forgetSilent(now);
  return processId > 0 && std::any_of(voices_.begin(), voices_.end(), [&](const Voice& voice) {
           return voice.processId == processId;
         });
}

// An id that ended long enough ago may belong to another program by now.
void ServiceVoices::forgetSilent(Clock::time_point now) {
  std::erase_if(voices_, [&](const Voice& voice) {
    return voice.endedAt && now - *voice.endedAt > afterEnd_;
  });
}

}  // namespace vortane::bridge
