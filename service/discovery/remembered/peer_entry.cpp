#include "service/discovery/remembered/peer_entry.h"

#include <charconv>
#include <sstream>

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

}  // namespace

std::string peerEntry(const LastPeer& peer, const std::string& site) {
  return std::string(peer.localNetwork ? "phone" : "gateway") + ' ' + peer.control.text() + ' ' +
         std::to_string(peer.control.port()) + ' ' + (peer.identity.protectedExchange ? '1' : '0') +
         ' ' + word(site) + ' ' + word(peer.identity.name);
}

std::optional<LastPeer> peerOfEntry(const std::string& entry, const std::string& site) {
  std::istringstream words(entry);
  std::string kind, address, port, protectedExchange, siteWord, nameWord, more;
  if (!(words >> kind >> address >> port >> protectedExchange >> siteWord >> nameWord) ||
      (words >> more)) {
    return std::nullopt;
  }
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
