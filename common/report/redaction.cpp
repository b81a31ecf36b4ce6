#include "common/report/redaction.h"

#include <algorithm>

namespace vortane::report {
namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool wordCharacter(char c) {
  return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool ipv6Character(char c) {
  return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameAt(const std::string& text, std::size_t at, const std::string& what) {
  if (text.size() - at < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i) {
    if (lower(text[at + i]) != lower(what[i])) return false;
  }
  return true;
}

// Letters compared without their case: Windows keeps names and paths so.
std::string replaceAll(const std::string& text, const std::string& what, const std::string& with,
                       bool wholeWords) {
  if (what.empty()) return text;
  std::string told;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = at + what.size();
    if (sameAt(text, at, what) &&
        (!wholeWords || ((at == 0 || !wordCharacter(text[at - 1])) &&
                         (end >= text.size() || !wordCharacter(text[end]))))) {
      told += with;
      at = end;
    } else {
      told += text[at++];
    }
  }
  return told;
}

std::string told(std::string_view written, const IpAddress& address, const Redaction& facts) {
  const bool kept = std::find(facts.kept.begin(), facts.kept.end(), address) != facts.kept.end();
  return kept ? std::string(written) : "[" + addressKind(address) + "]";
}

// The end of a dotted quad that begins at `at`, or `at` when none does.
std::size_t quadEnd(const std::string& text, std::size_t at) {
  std::size_t end = at;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (end + 1 >= text.size() || text[end] != '.' || !digit(text[end + 1])) return at;
      ++end;
    }
    const std::size_t begin = end;
    while (end < text.size() && digit(text[end]) && end - begin < 4) ++end;
    if (end - begin > 3) return at;
  }
  return end < text.size() && digit(text[end]) ? at : end;
}

// Dotted IPv4 addresses wherever they stand: beside letters, with a port, as tcpdump's
// address.port.
std::string redactIpv4(const std::string& text, const Redaction& facts) {
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    const bool starts =
        digit(text[at]) && (at == 0 || (!digit(text[at - 1]) && text[at - 1] != '.'));
    const std::size_t end = starts ? quadEnd(text, at) : at;
    const auto address =
        end > at ? parseIpAddress(std::string_view(text).substr(at, end - at)) : std::nullopt;
    if (address) {
      result += told(std::string_view(text).substr(at, end - at), *address, facts);
      at = end;
    } else {
      result += text[at++];
    }
  }
  return result;
}

// Six groups of two hexadecimal digits joined by colons.
bool hardwareAddress(std::string_view run) {
  if (run.size() != 17) return false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const bool colon = i % 3 == 2;
    if (colon != (run[i] == ':') || (!colon && (!ipv6Character(run[i]) || run[i] == '.'))) {
      return false;
    }
  }
  return true;
}

// A run of IPv6 characters with two colons or more: the longest address it begins with (a port
// or a sentence's stop may follow), or, when none parses but the run looks like one, its kind
// unknown.
std::string toldIpv6Run(std::string_view run, const Redaction& facts) {
  if (hardwareAddress(run)) return "[hardware address]";
  for (std::size_t end = run.size(); end >= 2; --end) {
    if (const auto address = parseIpAddress(run.substr(0, end))) {
      return told(run.substr(0, end), *address, facts) + std::string(run.substr(end));
    }
  }
  const auto colons = std::count(run.begin(), run.end(), ':');
  const bool looksLikeOne = run.find("::") != std::string_view::npos || colons >= 6;
  return looksLikeOne ? "[IPv6]" : std::string(run);
}

std::string redactIpv6(const std::string& text, const Redaction& facts) {
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    if (!ipv6Character(text[at]) || (at > 0 && wordCharacter(text[at - 1]))) {
      result += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && ipv6Character(text[end])) ++end;
    const std::string_view run = std::string_view(text).substr(at, end - at);
    if (std::count(run.begin(), run.end(), ':') < 2) {
      result += run;
    } else {
      result += toldIpv6Run(run, facts);
    }
    at = end;
  }
  return result;
}

// A phone's service name often holds its owner's name ("Ana's phone"): only the service type
// is told. The daemon escapes spaces in it, so the name runs back to the last blank.
std::string redactPhoneNames(const std::string& text) {
  static const std::string kType = "._vortane_any._tcp.local";
  std::string result;
  std::size_t from = 0;
  for (std::size_t found = text.find(kType); found != std::string::npos;
       found = text.find(kType, found + kType.size())) {
    std::size_t begin = found;
    while (begin > from && text[begin - 1] != ' ' && text[begin - 1] != '\n' &&
           text[begin - 1] != '\t') {
      --begin;
    }
    result.append(text, from, begin - from);
    result += begin < found ? "[phone's name]" : "";
    from = found;
  }
  return result + text.substr(from);
}

}  // namespace

std::string redact(std::string_view original, const Redaction& facts) {
  std::string text(original);
  if (facts.homePath.size() > 1) text = replaceAll(text, facts.homePath, "[home]", false);
  text = redactIpv6(redactIpv4(redactPhoneNames(text), facts), facts);
  return replaceAll(text, facts.userName, "[user]", true);
}

}  // namespace vortane::report
