#!/usr/bin/env python3
"""A scripted Connection Manager for the engine handshake tests.

Usage: handshake_peer.py MODE [PRODUCT]

Binds a TCP socket on 127.0.0.1 (a free port), listens, prints "port <n>" on
standard output, accepts one connection and plays MODE against the engine:

  accept        the whole handshake, accepting; PRODUCT is the expected product
  refuse-magic  answers 0 to the magic number
  busy          accepts the magic, then says "not available"
  bad-version   answers 0 to the version byte
  bad-product   answers 0 to the product byte
  silent        reads the magic and says nothing until the engine goes away
  close-early   accepts the magic, then closes the connection
  wait-go       as accept, but answers the magic only after a line "go" on
                standard input (after printing "magic read")
  late-listen   binds, but listens only after a line "listen" on standard input,
                then plays accept
  echo          no handshake: echoes every byte back until the engine closes

The peer checks what the engine sends by itself: the magic must be the bytes
CA BE 6D FE, the version byte 7 and the product byte PRODUCT; a wrong byte is
answered with 0 and reported. Each step is reported on standard output as one
line, so the test can compare the peer's view with its own; the last line is
"end" followed by how the connection ended ("eof" when the engine closed it).
"""

import socket
import sys

MAGIC = bytes([0xCA, 0xBE, 0x6D, 0xFE])
VERSION = 7


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def wait_eof(conn):
    """Drains the connection until the engine closes it."""
    try:
        while conn.recv(4096):
            pass
        return "eof"
    except OSError as exc:
        return "error %s" % exc.errno


def step(conn, expected, name, answer_ok=1):
    """Reads one value, reports it, answers 1 when it is right (and answer_ok
    says so), else 0. Returns whether the engine's value was right."""
    data = read_exact(conn, len(expected))
    if data is None:
        say("%s missing" % name)
        return None
    right = data == expected
    say("%s %s %s" % (name, data.hex(), "ok" if right else "bad"))
    conn.sendall(bytes([1 if right and answer_ok else 0]))
    return right


def handshake(conn, mode, product):
    if mode == "silent":
        data = read_exact(conn, 4)
        say("magic %s" % (data.hex() if data else "missing"))
        return
    if mode == "wait-go":
        data = read_exact(conn, 4)
        say("magic read")
        if sys.stdin.readline().strip() != "go":
            return
        right = data == MAGIC
        say("magic %s %s" % (data.hex(), "ok" if right else "bad"))
        conn.sendall(bytes([1 if right else 0]))
        if not right:
            return
    else:
        if not step(conn, MAGIC, "magic", mode != "refuse-magic"):
            return
        if mode == "refuse-magic":
            return
    if mode == "close-early":
        conn.shutdown(socket.SHUT_RDWR)
        return
    conn.sendall(bytes([0 if mode == "busy" else 1]))
    say("available %d" % (0 if mode == "busy" else 1))
    if mode == "busy":
        return
    if not step(conn, bytes([VERSION]), "version", mode != "bad-version"):
        return
    if mode == "bad-version":
        return
    if not step(conn, bytes([product]), "product", mode != "bad-product"):
        return
    if mode == "bad-product":
        return
    say("handshake ok")


def echo(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            return
        conn.sendall(data)


def main():
    mode = sys.argv[1]
    product = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    port = server.getsockname()[1]
    if mode == "late-listen":
        # Bound but not listening: a connect is refused until "listen".
        say("port %d" % port)
        if sys.stdin.readline().strip() != "listen":
            return
        mode = "accept"
        server.listen(1)
    else:
        server.listen(1)
        say("port %d" % port)
    conn, _ = server.accept()
    server.close()
    try:
        if mode == "echo":
            echo(conn)
            say("end eof")
            return
        handshake(conn, mode, product)
        if mode == "close-early":
            say("end closed")
        else:
            say("end " + wait_eof(conn))
    finally:
        conn.close()


if __name__ == "__main__":
    main()
