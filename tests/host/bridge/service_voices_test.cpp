#include "host/bridge/service_voices.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vortane::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = ServiceVoices::Clock;

// A service's id speaks while it runs and for the grace after its end, and never for an id the
// bridge did not start or find.
TEST(ServiceVoices, AnIdSpeaksUntilTheGraceAfterItsEnd) {
  ServiceVoices voices(1s);
  const Clock::time_point start = Clock::now();
  voices.started(41);
  voices.started(42);
  EXPECT_TRUE(voices.speaks(41, start));
  EXPECT_FALSE(voices.speaks(43, start));
  EXPECT_FALSE(voices.speaks(0, start));

  voices.ended(41, start);
  EXPECT_TRUE(voices.speaks(41, start + 900ms));
  EXPECT_FALSE(voices.speaks(41, start + 1100ms));
  // Forgotten for good: a later look does not bring it back.
  EXPECT_FALSE(voices.speaks(41, start + 900ms));
  // The other one never ended.
  EXPECT_TRUE(voices.speaks(42, start + 1h));
}

TEST(ServiceVoices, AnIdStartedAgainSpeaksForTheNewProcess) {
  ServiceVoices voices(1s);
  const Clock::time_point start = Clock::now();
  voices.started(7);
  voices.ended(7, start);
  voices.started(7);
  EXPECT_TRUE(voices.speaks(7, start + 2s));
}

}  // namespace
}  // namespace vortane::bridge
