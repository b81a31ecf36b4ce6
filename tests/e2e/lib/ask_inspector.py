"""Asks the host program's test inspector: one answer line printed for each request given.

    ask_inspector.py SOCKET REQUEST...

Exits with 1 when the inspector cannot be reached or closes the connection.
"""
import socket
import sys


def main():
    path, requests = sys.argv[1], sys.argv[2:]
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(10)
            connection.connect(path)
            replies = connection.makefile("rb")
            for request in requests:
                connection.sendall(request.encode() + b"\n")
                answer = replies.readline()
                if not answer.endswith(b"\n"):
                    return 1
                print(answer.decode().rstrip("\n"))
    except OSError:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
