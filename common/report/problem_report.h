#pragma once

// A problem report: one text file that support can read, with what the window heard from the
// service and what the service wrote about its last runs, the leak rules it set last, and the
// computer's adapters, routes and name servers, redacted as redaction.h says. Only what the
// user's own program may read goes in; nothing here asks the service (which may not run).

#include <string>
#include <vector>

#include "common/result/result.h"

namespace vortane::report {

struct StateSeen {
  std::string time;  // UTC, "2026-12-18T14:00:00Z"
  int state = 0;
  int error = 0;
};

struct ReportFacts {
  std::string versions;           // of the window and what it is built with
  std::vector<StateSeen> states;  // what the window heard, oldest first
  std::string userName;
  std::string homePath;
  std::string serviceLog;  // the service's log file (the one before it is PATH.1)
};

inline constexpr std::size_t kLogLinesReported = 400;

// The report's text, redacted.
std::string problemReport(const ReportFacts& facts);

// Writes the report as a new file at `path`; a file that is already there is kept and the
// report is not written.
Status saveProblemReport(const std::string& path, const ReportFacts& facts);

}  // namespace vortane::report
