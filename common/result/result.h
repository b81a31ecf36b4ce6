#pragma once

// What an operation that can fail gives back: its value, or why it failed. A failure carries
// the error code the service reports for it (none: it is only logged) and the system's own
// words for the log. Results cannot be dropped unread: the compiler refuses it.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/pipes/state_codes.h"

namespace vortane {

struct Failure {
  ServiceErrorCode code = ServiceErrorCode::none;
  std::string message;
};

inline Failure failure(ServiceErrorCode code, std::string message) {
  return {code, std::move(message)};
}

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failed) : failure_(std::move(failed)) {}  // NOLINT: a failure is a status

  bool ok() const { return !failure_.has_value(); }
  ServiceErrorCode code() const { return ok() ? ServiceErrorCode::none : failure_->code; }
  // The system's words; empty on success.
  const std::string& message() const { return ok() ? kNoMessage : failure_->message; }
  const Failure& failure() const { return *failure_; }

 private:
  static inline const std::string kNoMessage;
  std::optional<Failure> failure_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: a value is a result
  Result(Failure failed) : value_(std::move(failed)) {}  // NOLINT: so is a failure

  bool ok() const { return std::holds_alternative<T>(value_); }
  T& value() { return std::get<T>(value_); }
  const T& value() const { return std::get<T>(value_); }
  const Failure& failure() const { return std::get<Failure>(value_); }
  Status status() const { return ok() ? Status() : Status(failure()); }

 private:
  std::variant<T, Failure> value_;
};

// The system's words for its own error number (errno on Linux, GetLastError on Windows).
std::string systemMessage(int error);
// The same for the calling thread's last error.
std::string lastSystemMessage();

}  // namespace vortane
