#!/usr/bin/env python3
"""Joins a pseudo-terminal to a board of tavo-sim, for tavo.exe under wine.

Wine maps a COM port to the pty's slave side; this bridge holds the master
side and speaks RFC 2217 to tavo-sim, passing the data both ways and every
bit rate that the writer sets (read from the pty's settings). What a pty
cannot carry, this cannot show:
  - modem lines: a pty has none, so DTR and RTS never reach the board. The
    bridge resets the board into its boot program once, at the start, as a
    board whose boot-mode jumper is set and that is powered on does;
  - rates that are no standard termios rate: wine leaves the pty at 38400
    then, so the inquiry chips, which negotiate such rates, are not tried
    this way.
Usage: pty_bridge.py URL   (prints the slave's path as its first line, then
serves until its input closes or it is signalled).
"""
import os
import select
import signal
import socket
import sys
import termios
import tty

IAC, SB, SE, WILL, WONT, DO, DONT = 0xFF, 0xFA, 0xF0, 0xFB, 0xFC, 0xFD, 0xFE
COM_PORT_OPTION, SET_BAUDRATE, SET_CONTROL = 44, 1, 5
DTR_ON, DTR_OFF, RTS_ON, RTS_OFF = 8, 9, 11, 12
BINARY, SUPPRESS_GO_AHEAD = 0, 3

RATES = {getattr(termios, name): int(name[1:])
         for name in dir(termios) if name.startswith("B") and name[1:].isdigit()}


def command(code, value):
    return (bytes([IAC, SB, COM_PORT_OPTION, code]) + value.replace(b"\xff", b"\xff\xff") +
            bytes([IAC, SE]))


def rate_command(rate):
    return command(SET_BAUDRATE, rate.to_bytes(4, "big"))


class TelnetData:
    """The data bytes of what the server sends, without its commands."""

    def __init__(self):
        self.state = "data"

    def feed(self, chunk):
        out = bytearray()
        for b in chunk:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(b)
                    self.state = "data"
                elif b == SB:
                    self.state = "sb"
                elif b in (WILL, WONT, DO, DONT):
                    self.state = "option"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb-iac"
            elif self.state == "sb-iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)


def main():
    host, port = sys.argv[1][len("rfc2217://"):].rsplit(":", 1)
    master, slave = os.openpty()
    tty.setraw(master)
    print(os.ttyname(slave), flush=True)
    server = socket.create_connection((host, int(port)))
    server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    rate = RATES.get(termios.tcgetattr(master)[4], 9600)
    server.sendall(bytes([IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SUPPRESS_GO_AHEAD,
                          IAC, DO, SUPPRESS_GO_AHEAD, IAC, WILL, COM_PORT_OPTION]) +
                   rate_command(rate) +
                   # The boot-mode reset that the writer's modem lines cannot give.
                   command(SET_CONTROL, bytes([RTS_OFF])) +
                   command(SET_CONTROL, bytes([DTR_OFF])) +
                   command(SET_CONTROL, bytes([DTR_ON])))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    decoder = TelnetData()
    while True:
        ready, _, _ = select.select([master, server, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
            return
        if master in ready:
            try:
                data = os.read(master, 4096)
            except OSError:  # the slave side is closed: wait for a new opening
                data = b""
            now = RATES.get(termios.tcgetattr(master)[4], rate)
            if now != rate:
                rate = now
                server.sendall(rate_command(rate))
            if data:
                server.sendall(data.replace(b"\xff", b"\xff\xff"))
            else:
                select.select([], [], [], 0.01)
        if server in ready:
            chunk = server.recv(4096)
            if not chunk:
                return
            data = decoder.feed(chunk)
            if data:
                os.write(master, data)


if __name__ == "__main__":
    main()
