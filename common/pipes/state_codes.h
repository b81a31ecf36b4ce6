#pragma once

// The one numbering of service states and error codes. The same numbers travel over the UI
// pipe, through the bridge and into the user interface; everything that writes or reads a state
// message goes through encodeState and decodeState.

#include <cstdint>
#include <string_view>

namespace vortane {

enum class ServiceState : std::int32_t {
  discovering = 0,
  configing = 1,
  choosing = 2,
  starting = 3,
  started = 4,
  stopping = 5,
  stoped = 6,
};
inline constexpr std::int32_t kStateCount = 7;

// A failure comes with `stoped`; a word for the user while reconnecting with states 0 to 3;
// that the protected exchange set the tunnel up, with `started`. The first five are the peers' and
// the service's own; the later ones tell of what the first five would have hidden.
enum class ServiceErrorCode : std::int32_t {
  none = 0,
  controlFailed = 1,
  answerRefused = 2,
  adapterFailed = 3,
  dataPathFailed = 4,
  // The leak rules could not be installed, so no tunnel was brought up.
  leakProtectionFailed = 5,
  // The host program could not start the service at all.
  startFailed = 6,
  // A running session ended by itself (silence, unacknowledged frames, bad frames, the
  // adapter): the tunnel was lost, not stopped.
  connectionLost = 7,
  // Still reconnecting (states 0 to 3), with a word for the user: attempts have kept failing
  // for 20 s (the network may want a sign-in), or the system's check met a sign-in page.
  stillTrying = 8,
  signInRequired = 9,
  // The host program started the service, which ended at once: the adapter driver's library
  // is not where the service looks for it.
  driverMissing = 10,
  // Still reconnecting (states 0 to 3): something at the peer's address keeps answering with
  // replies that do not open under the PIN. Traffic stays blocked meanwhile.
  strangerAnswers = 11,
  // The service ended without saying `stoped` (killed, crashed): told by the host program,
  // since whatever protected the traffic went with the service.
  serviceVanished = 12,
  // The peer spoke the protected exchange before and now offers only the older one: refused,
  // since someone on the path may have stripped the offer. With `stoped` at a first connect; a
  // word while reconnecting (states 0 to 3).
  downgradeRefused = 13,
  // With `started` only: the protected exchange set the tunnel up. `started` without it was
  // set up with the older exchange, which a recording of the set-up opens.
  protectedSignIn = 14,
};
inline constexpr std::int32_t kMostError = 14;

// The errors that come with a state before `started` while a lost tunnel is made again.
constexpr bool reconnectingError(ServiceErrorCode error) {
  return error == ServiceErrorCode::connectionLost || error == ServiceErrorCode::stillTrying ||
         error == ServiceErrorCode::signInRequired || error == ServiceErrorCode::strangerAnswers ||
         error == ServiceErrorCode::downgradeRefused;
}

// While reconnecting, the same state is told again when the word for the user changes.
constexpr bool newReconnectWord(ServiceErrorCode before, ServiceErrorCode now) {
  return reconnectingError(before) && reconnectingError(now) && before != now;
}

// State in bits 0-7, error code in bits 8-31.
constexpr std::int32_t encodeState(ServiceState state,
                                   ServiceErrorCode error = ServiceErrorCode::none) {
  return static_cast<std::int32_t>(state) + static_cast<std::int32_t>(error) * 256;
}

// What a message says, and how far it can be taken: a state number of kStateCount or more is
// no state (the message is refused whole); an error code outside 0..kMostError names a state
// but no error anyone knows.
struct DecodedState {
  enum class Verdict { ok, badState, badError };
  Verdict verdict = Verdict::badState;
  ServiceState state = ServiceState::stoped;
  ServiceErrorCode error = ServiceErrorCode::none;
  std::int64_t stateNumber = 0;
  std::int64_t errorNumber = 0;
};

// value / 256 rounded half away from zero. For a message whose state is a real one this is
// `value >> 8`; the rounding only shows in what a refused message is logged as.
constexpr std::int64_t roundedErrorNumber(std::int64_t message) {
  const std::int64_t quotient = message / 256;
  const std::int64_t rest = message % 256;
  if (rest >= 128) return quotient + 1;
  if (rest <= -128) return quotient - 1;
  return quotient;
}

constexpr DecodedState decodeState(std::int64_t message) {
  DecodedState decoded;
  decoded.stateNumber = message & 0xFF;
  decoded.errorNumber = roundedErrorNumber(message);
  if (decoded.stateNumber >= kStateCount) return decoded;
  decoded.state = static_cast<ServiceState>(decoded.stateNumber);
  if (decoded.errorNumber < 0 || decoded.errorNumber > kMostError) {
    decoded.verdict = DecodedState::Verdict::badError;
    return decoded;
  }
  decoded.error = static_cast<ServiceErrorCode>(decoded.errorNumber);
  decoded.verdict = DecodedState::Verdict::ok;
  return decoded;
}

constexpr std::string_view stateName(ServiceState state) {
  constexpr std::string_view kNames[kStateCount] = {
      "discovering", "configing", "choosing", "starting", "started", "stopping", "stoped"};
  return kNames[static_cast<std::int32_t>(state)];
}

// The code's name, or "unknown" for a number beyond the known ones.
constexpr std::string_view errorName(ServiceErrorCode error) {
  constexpr std::string_view kNames[kMostError + 1] = {"none",
                                                       "controlFailed",
                                                       "answerRefused",
                                                       "adapterFailed",
                                                       "dataPathFailed",
                                                       "leakProtectionFailed",
                                                       "startFailed",
                                                       "connectionLost",
                                                       "stillTrying",
                                                       "signInRequired",
                                                       "driverMissing",
                                                       "strangerAnswers",
                                                       "serviceVanished",
                                                       "downgradeRefused",
                                                       "protectedSignIn"};
  const auto number = static_cast<std::int32_t>(error);
  return number >= 0 && number <= kMostError ? kNames[number] : "unknown";
}

}  // namespace vortane
