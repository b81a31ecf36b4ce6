#include "common/report/problem_report.h"

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "common/pipes/state_codes.h"
#include "common/report/redaction.h"
#include "common/report/system_snapshot.h"

namespace vortane::report {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The last lines of the log, the older file's first.
std::deque<std::string> lastLogLines(const std::string& file) {
  std::deque<std::string> lines;
  for (const std::string& part : {file + ".1", file}) {
    std::ifstream in(pathOf(part), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written in Windows' text mode
      lines.push_back(std::move(line));
      if (lines.size() > kLogLinesReported) lines.pop_front();
    }
  }
  return lines;
}

// The line's text after its time.
std::string_view told(const std::string& line) {
  const auto space = line.find(' ');
  return space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1);
}

// Where the service met its peer in its last run, as its log says ("peer taken: … at
// ADDRESS"): told as is. Older runs' peers are not: this computer may hold such an address now.
std::vector<IpAddress> lastPeer(const std::deque<std::string>& log) {
  for (auto line = log.rbegin(); line != log.rend(); ++line) {
    const std::string_view text = told(*line);
    // The end of a run: the one before the last, unless it is the last run's own.
    if (text.substr(0, 12) == "state stoped" && line != log.rbegin()) break;
    const auto at = text.rfind(" at ");
    if (text.substr(0, 12) != "peer taken: " || at == std::string_view::npos) continue;
    if (const auto address = parseIpAddress(std::string(text.substr(at + 4)))) return {*address};
  }
  return {};
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  char text[32] = "-";
  if (const std::tm* utc = std::gmtime(&now)) {
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", utc);
  }
  return text;
}

std::string statesText(const std::vector<StateSeen>& states) {
  std::string text;
  for (const StateSeen& seen : states) {
    const bool known = seen.state >= 0 && seen.state < kStateCount;
    text += seen.time + " " + std::to_string(seen.state) + " " +
            (known ? std::string(stateName(static_cast<ServiceState>(seen.state))) : "?") +
            ", error " + std::to_string(seen.error) + "\n";
  }
  return text.empty() ? "(none since the window opened)\n" : text;
}

std::string logText(const std::deque<std::string>& log, const std::string& file) {
  if (log.empty()) return "(no log at " + file + ")\n";
  std::string text;
  for (const std::string& line : log) text += line + "\n";
  return text;
}

// The rules as the service told of them last: as it set them, or why the system refused them.
std::string rulesText(const std::deque<std::string>& log) {
  std::string last;
  for (const std::string& line : log) {
    if (line.find("leak rules") != std::string::npos) last = line;
  }
  return (last.empty() ? "(none set in the lines above)" : last) + "\n";
}

}  // namespace

std::string problemReport(const ReportFacts& facts) {
  const std::deque<std::string> log = lastLogLines(facts.serviceLog);
  const Redaction redaction{lastPeer(log), facts.userName, facts.homePath};
  const std::string text =
      "Vortane problem report, made " + utcNow() + "\n" + "Versions: " + facts.versions + "\n" +
      "System: " + osDescription() + "\n" +
      "Addresses other than the peer's are told by their kind only.\n\n" +
      "== States the window heard (UTC) ==\n" + statesText(facts.states) +
      "\n== The service's log, its last " + std::to_string(kLogLinesReported) +
      " lines at most (UTC) ==\n" + logText(log, facts.serviceLog) +
      "\n== Leak rules, as the service told of them last ==\n" + rulesText(log) +
      "\n== Network adapters ==\n" + adaptersText() + "\n== Routes ==\n" + routesText() +
      "\n== Name servers ==\n" + nameServersText();
  return redact(text, redaction);
}

Status saveProblemReport(const std::string& path, const ReportFacts& facts) {
  const std::string text = problemReport(facts);
  std::error_code error;
  if (std::filesystem::exists(pathOf(path), error)) {
    return failure(ServiceErrorCode::none, "a file of that name is already there");
  }
  std::ofstream out(pathOf(path), std::ios::binary);
  out << text;
  if (!out.flush()) {
    out.close();
    std::filesystem::remove(pathOf(path), error);  // half a report is none
    return failure(ServiceErrorCode::none, "the file could not be written");
  }
  return {};
}

}  // namespace vortane::report
