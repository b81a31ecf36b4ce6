#!/usr/bin/env python3
"""Where a process keeps a PIN: every place its memory holds the PIN's text, its SHA-256 digest
or either half of the digest (the control key, the token), read from /proc as root, and whether
each place lies in a locked mapping.

    secrets_in_memory.py PID PIN [--report]

Prints one line per secret. Exits 0 when the text and the digest are found at most once each,
each half only inside the digest, and all of it in locked mappings (with --report: always 0).
"""
import hashlib
import re
import sys


def mappings(pid):
    """(start, end, readable, locked, name) of each mapping, from smaps."""
    found = []
    current = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
            if head:
                current = [int(head[1], 16), int(head[2], 16), head[3][0] == "r", False,
                           head[4].strip()]
                found.append(current)
            elif line.startswith("VmFlags:") and current is not None:
                current[3] = " lo" in line
    return found


def places(pid, pattern):
    """(address, locked) of every place the pattern is found."""
    hits = []
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as memory:
        for start, end, readable, locked, name in mappings(pid):
            # Nothing of ours lies in a reservation larger than a gigabyte.
            if (not readable or name in ("[vvar]", "[vsyscall]", "[vvar_vclock]")
                    or end - start > 1 << 30):
                continue
            try:
                memory.seek(start)
                data = memory.read(end - start)
            except (OSError, OverflowError, ValueError):
                continue
            at = data.find(pattern)
            while at >= 0:
                hits.append((start + at, locked))
                at = data.find(pattern, at + 1)
    return hits


def main():
    pid, pin = int(sys.argv[1]), sys.argv[2].encode()
    report = "--report" in sys.argv
    digest = hashlib.sha256(pin).digest()
    text = places(pid, pin)
    whole = places(pid, digest)
    key = places(pid, digest[:16])
    token = places(pid, digest[16:])
    good = True

    def tell(name, hits, fine):
        nonlocal good
        locked = sum(1 for _, is_locked in hits if is_locked)
        print(f"{name}: {len(hits)} found, {locked} of them in locked pages")
        good = good and fine

    tell("the PIN's text", text, len(text) <= 1 and all(l for _, l in text))
    # The service keeps the digest for reconnecting: finding it once also proves that the scan
    # read the service's memory at all.
    tell("its digest", whole, len(whole) == 1 and all(l for _, l in whole))
    starts = {address for address, _ in whole}
    tell("the control key (digest bytes 0-15)", key,
         all(address in starts for address, _ in key))
    tell("the token (digest bytes 16-31)", token,
         all(address - 16 in starts for address, _ in token))
    return 0 if good or report else 1


if __name__ == "__main__":
    sys.exit(main())
