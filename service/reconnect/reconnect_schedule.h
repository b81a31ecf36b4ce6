#pragma once

// When a lost tunnel is tried again: at once, then after 1, 2, 4, 8 and 16 s, then every 30 s,
// each wait varied by up to a fifth either way so that many clients of one gateway do not come
// back in step.

#include <chrono>
#include <random>

namespace vortane {

// The wait before attempt `attempt` (0 is the first, at once); `random` gives the variation.
std::chrono::milliseconds reconnectDelay(int attempt, std::mt19937& random);

}  // namespace vortane
