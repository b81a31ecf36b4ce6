#include "service/discovery/remembered/peer_entry.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "common/text/hex_text.h"

namespace vortane {
namespace {

// Empty text would leave a word out of the line.
std::string word(const std::string& text) {
  return text.empty() ? "-" : text::hexText(text);
}

std::optional<std::string> textOf(const std::string& word) {
  if (word == "-") return std::string();
  return text::bytesOfHex(word);
}

// A port as written above: digits only, 1 to 65535; 0 for anything else.
int portOf(const std::string& word) {
  int port = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), port);
  const bool whole =
      !word.empty() && word[0] != '-' && error == std::errc() && end == word.data() + word.size();
  return whole && port <= 65535 ? port : 0;
}

// The entry's words, as the blanks between them part them.
std::vector<std::string> wordsOf(const std::string& entry) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < entry.size();) {
    const std::size_t begin = entry.find_first_not_of(" \t\r", at);
    if (begin == std::string::npos) break;
    const std::size_t end = std::min(entry.find_first_of(" \t\r", begin), entry.size());
    words.push_back(entry.substr(begin, end - begin));
    at = end;
  }
  return words;
}

}  // namespace

std::string peerEntry(const LastPeer& peer, const std::string& site) {
  return std::string(peer.localNetwork ? "phone" : "gateway") + ' ' + peer.control.text() + ' ' +
         std::to_string(peer.control.port()) + ' ' + (peer.identity.protectedExchange ? '1' : '0') +
         ' ' + word(site) + ' ' + word(peer.identity.name);
}

std::optional<LastPeer> peerOfEntry(const std::string& entry, const std::string& site) {
  const std::vector<std::string> words = wordsOf(entry);
  if (words.size() != 6) return std::nullopt;
  const std::string& kind = words[0];
  const std::string& address = words[1];
  const std::string& port = words[2];
  const std::string& protectedExchange = words[3];
  const std::string& siteWord = words[4];
  const std::string& nameWord = words[5];
  const int portNumber = portOf(port);
  const auto entrySite = textOf(siteWord);
  const auto name = textOf(nameWord);
  if ((kind != "phone" && kind != "gateway") || portNumber == 0 ||
      (protectedExchange != "0" && protectedExchange != "1") || !entrySite || !name) {
    return std::nullopt;
  }
  LastPeer peer;
  peer.localNetwork = kind == "phone";
  if (!peer.localNetwork && *entrySite != site) return std::nullopt;
  if (!net::parseAddress(address, static_cast<std::uint16_t>(portNumber), &peer.control)) {
    return std::nullopt;
  }
  peer.identity.name = *name;
  peer.identity.protectedExchange = protectedExchange == "1";
  peer.identity.foundBefore = true;
  return peer;
}

}  // namespace vortane
