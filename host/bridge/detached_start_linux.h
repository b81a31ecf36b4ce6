#pragma once

// How the Linux bridge makes the service's process: a fork that returns at once and a second
// one whose child becomes the service. Both can be handed in, so that a test can make either
// fail the way a system out of processes does.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vortane::bridge {

struct ForkCalls {
  pid_t (*outer)() = nullptr;
  pid_t (*inner)() = nullptr;
};

// startDetached with these forks: false unless the service's program really runs. When it
// does, `servicePid` (if given) receives its process id.
bool startDetachedWith(const ForkCalls& forks, const std::string& path,
                       const std::vector<std::string>& arguments, const std::string& stdinText,
                       pid_t* servicePid = nullptr);

}  // namespace vortane::bridge
