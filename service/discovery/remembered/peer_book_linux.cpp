#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/net/unique_fd.h"
#include "common/settings/state_folder.h"
#include "service/discovery/remembered/peer_book.h"

namespace vortane {
namespace {

constexpr std::size_t kNetworksKept = 64;

// Lines of "<network> <entry>", oldest first.
class FileBook final : public PeerBook {
 public:
  std::string entryFor(const std::string& network) override {
    std::string found;
    for (const std::string& line : lines()) {
      if (networkOf(line) == network) found = line.substr(network.size() + 1);
    }
    return found;
  }

  bool keep(const std::string& network, const std::string& entry) override {
    if (network.empty() || !settings::makeStateFolder()) return false;
    std::vector<std::string> kept;
    for (std::string& line : lines()) {
      if (networkOf(line) != network) kept.push_back(std::move(line));
    }
    kept.push_back(network + ' ' + entry);
    if (kept.size() > kNetworksKept) kept.erase(kept.begin(), kept.end() - kNetworksKept);
    return replaceWith(kept);
  }

 private:
  static constexpr const char* kFile = "network-peers";
  static std::string path() { return settings::stateFolder() + "/" + kFile; }

  static std::string networkOf(const std::string& line) {
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(0, space);
  }

  static std::vector<std::string> lines() { return settings::stateFileLines(kFile); }

  // Written aside and renamed over the old file: a run that ends midway loses nothing.
  static bool replaceWith(const std::vector<std::string>& kept) {
    const std::string aside = path() + ".new";
    net::UniqueFd file(
        ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return false;
    const int fd = file.get();
    std::string text;
    for (const std::string& line : kept) text += line + '\n';
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
      const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
      written = wrote > 0;
      if (written) done += static_cast<std::size_t>(wrote);
    }
    written = ::fsync(fd) == 0 && written;
    file.reset();
    if (written && std::rename(aside.c_str(), path().c_str()) == 0) return true;
    ::unlink(aside.c_str());
    return false;
  }
};

}  // namespace

std::unique_ptr<PeerBook> userPeerBook() {
  return std::make_unique<FileBook>();
}

}  // namespace vortane
