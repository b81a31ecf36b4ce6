#include "host/report/redaction.h"

#include <algorithm>

namespace vortane::report {
namespace {

bool wordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool addressCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Six groups of two hexadecimal digits joined by colons.
bool hardwareAddress(std::string_view run) {
  if (run.size() != 17) return false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const bool colon = i % 3 == 2;
    if (colon != (run[i] == ':') || (!colon && !addressCharacter(run[i]))) return false;
  }
  return true;
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with,
                       bool wholeWords) {
  if (what.empty()) return text;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    const std::size_t end = at + what.size();
    if (wholeWords && ((at > 0 && wordCharacter(text[at - 1])) ||
                       (end < text.size() && wordCharacter(text[end])))) {
      continue;
    }
    text.replace(at, what.size(), with);
    at += with.size() - 1;
  }
  return text;
}

// A run of address characters as the report tells it.
std::string toldRun(std::string_view run, const Redaction& facts) {
  if (hardwareAddress(run)) return "[hardware address]";
  // A sentence's full stop or a label's colon may end the run.
  for (std::size_t trimmed = 0; trimmed <= 2 && trimmed < run.size(); ++trimmed) {
    const std::string_view candidate = run.substr(0, run.size() - trimmed);
    if (trimmed > 0 && run[run.size() - trimmed] != '.' && run[run.size() - trimmed] != ':') {
      break;
    }
    if (const auto address = parseIpAddress(candidate)) {
      const bool kept =
          std::find(facts.kept.begin(), facts.kept.end(), *address) != facts.kept.end();
      return (kept ? std::string(candidate) : "[" + addressKind(*address) + "]") +
             std::string(run.substr(candidate.size()));
    }
  }
  // An IPv4 address with its port.
  const std::size_t colon = run.rfind(':');
  if (colon != std::string_view::npos && run.find(':') == colon && colon > 0) {
    const std::string port(run.substr(colon));
    return toldRun(run.substr(0, colon), facts) + port;
  }
  return std::string(run);
}

}  // namespace

std::string redact(std::string_view original, const Redaction& facts) {
  std::string text = facts.homePath.size() > 1
                         ? replaceAll(std::string(original), facts.homePath, "[home]", false)
                         : std::string(original);
  std::string told;
  told.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (!addressCharacter(text[at]) || (at > 0 && wordCharacter(text[at - 1]))) {
      told += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && addressCharacter(text[end])) ++end;
    if (end < text.size() && wordCharacter(text[end])) {
      // Part of a longer word: told as it is.
      told.append(text, at, end - at);
    } else {
      told += toldRun(std::string_view(text).substr(at, end - at), facts);
    }
    at = end;
  }
  return replaceAll(told, facts.userName, "[user]", true);
}

}  // namespace vortane::report
