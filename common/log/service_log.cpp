#include "common/log/service_log.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/settings/settings.h"

namespace vortane::servicelog {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// UTC to the second, as every log reader sorts it. Called under write()'s lock, so gmtime's
// shared result is ours.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  const std::tm* utc = std::gmtime(&now);
  if (utc == nullptr || std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", utc) == 0)
    return "-";
  return text;
}

}  // namespace

bool appendRotating(const std::string& path, std::string_view line, std::uintmax_t limit) {
  const std::filesystem::path file = pathOf(path);
  std::error_code error;
  if (std::filesystem::file_size(file, error) >= limit && !error) {
    std::filesystem::path older = file;
    older += ".1";
    // Not every system's rename replaces an existing file.
    std::filesystem::remove(older, error);
    std::filesystem::rename(file, older, error);
  }
  std::string text = timestamp();
  text += ' ';
  text += line;
  text += '\n';
  return appendToFile(path, text);
}

namespace {

// One line stays one line, whatever a peer put into a name: control bytes are written as \xNN.
std::string oneLine(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      kept += c;
      continue;
    }
    constexpr char kDigits[] = "0123456789abcdef";
    kept += "\\x";
    kept += kDigits[byte >> 4];
    kept += kDigits[byte & 0x0F];
  }
  return kept;
}

}  // namespace

std::string readableLogFile() {
  const std::string named = settings::logFile();
  return named.empty() ? defaultLogFile() : named;
}

void write(std::string_view original) {
  const std::string line = oneLine(original);
  // Lines from several threads stay whole and in order.
  static std::mutex lock;
  const std::lock_guard guard(lock);
  std::string file = settings::logFile();
  bool kept = false;
  if (file.empty()) {
    kept = writeJournal(line);
    file = systemLogFile();
  }
  if (!file.empty() && appendRotating(file, line, kFileLimit)) kept = true;
  if (!kept) writeSystemEvent(line);
}

}  // namespace vortane::servicelog
