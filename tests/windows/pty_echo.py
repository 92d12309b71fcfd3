#!/usr/bin/env python3
"""A pseudo-terminal that sends back every byte it receives, for a COM port
of wine mapped to its slave side. Usage: pty_echo.py (prints the slave's path
as its first line, then echoes until its input closes)."""
import os
import select
import sys
import tty


def main():
    master, slave = os.openpty()
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    # The slave stays open here too, so that the master does not hang up
    # between two openings of the COM port.
    while True:
        ready, _, _ = select.select([master, sys.stdin], [], [])
        if sys.stdin in ready and not os.read(sys.stdin.fileno(), 1024):
            return
        if master in ready:
            data = os.read(master, 4096)
            while data:
                data = data[os.write(master, data):]


if __name__ == "__main__":
    main()
