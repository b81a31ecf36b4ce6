#pragma once

// How the reference peer behaves; its switches select the faults the tests need.

#include <cstdint>
#include <string>

namespace vortane::testpeer {

struct PeerOptions {
  std::string pin = "12345678";
  std::string listenAddress = "0.0.0.0";
  int controlPort = 9527;
  bool gateway = true;   // expects the 16-byte PIN token first
  std::string dataHost;  // the data endpoint it lists; empty: the control side's address
  int dataPort = 7000;
  std::string candidates;  // a JSON list to send instead
  std::string clientV4 = "10.77.0.2";
  std::string peerV4 = "10.77.0.1";
  std::string clientV6 = "fd00:77::2";
  std::string peerV6 = "fd00:77::1";
  int clockSkewSeconds = 0;
  int waitNotices = 0;  // sent before the boot blob
  int blobSize = 300;
  int flags = 7;              // transport option bits it offers
  int forgedFrames = 0;       // sent once the session is up
  bool splitReplies = false;  // control replies one byte per TCP segment
  // A request that does not open is answered all the same (sealed under our PIN) and the
  // connection held, as a peer that knows another PIN may do.
  bool answerUnopened = false;
  // Speaks the protected exchange to a client that opens with it (and announces it); the older
  // exchange to any other.
  bool protectedExchange = false;
  bool once = true;           // serve one session, then end
  std::string announce;       // the instance name it announces on the local network, if any
  std::string rendezvousDns;  // an address whose DNS port it serves for rendezvous, if any
};

// Parses "--name value" pairs; false (with a message on standard error) on an unknown switch.
bool parseOptions(int argc, char** argv, PeerOptions* options);

}  // namespace vortane::testpeer
