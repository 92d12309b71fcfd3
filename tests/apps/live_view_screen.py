"""tavo write with 32 boards on a terminal of 24 rows, read through a terminal
emulator: the live view never takes more rows than there are, and the
scrollback holds only finished lines, every board's once.

Usage: live_view_screen.py TAVO TAVO_SIM PROGRAM WORK_DIR
"""
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import termios

import pyte

ROWS, COLUMNS, BOARDS = 24, 80, 32


def start_boards(sim, work):
    ports = os.path.join(work, "rack.ports")
    board = subprocess.Popen(
        [sim, "--boards", str(BOARDS), "--board", "1653", "--erase-time", "300ms",
         "--ports-file", ports],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    urls = [board.stdout.readline().strip() for _ in range(BOARDS)]
    return board, ports, urls


def run_on_terminal(argv, cwd):
    """The whole output of argv run in cwd on a ROWS x COLUMNS pseudo-terminal,
    with whether the block of counts was ever seen on the screen."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.chdir(cwd)
        os.execv(argv[0], argv)
    screen = pyte.HistoryScreen(COLUMNS, ROWS, history=10000)
    stream = pyte.ByteStream(screen)
    saw_counts = False
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        stream.feed(chunk)
        saw_counts = saw_counts or any(" writing, " in line for line in screen.display)
    _, status = os.waitpid(pid, 0)
    return screen, saw_counts, os.waitstatus_to_exitcode(status)


def text_of(line, columns):
    return "".join(line[x].data for x in range(columns)).rstrip()


def main():
    tavo, sim, program, work = sys.argv[1:5]
    board, ports, urls = start_boards(sim, work)
    # The first line names the file as given: a short name keeps it on one
    # row whatever folder the checkout sits in.
    shutil.copy(program, os.path.join(work, "p.mot"))
    try:
        screen, saw_counts, status = run_on_terminal(
            [tavo, "write", "--chip", "1653", "--ports", ports, "p.mot"], work)
    finally:
        board.terminate()
        board.wait()
    scrollback = [text_of(line, COLUMNS) for line in screen.history.top]
    visible = [line.rstrip() for line in screen.display]
    everything = scrollback + visible
    faults = []
    if status != 0:
        faults.append(f"tavo exited with {status}")
    if not saw_counts:
        faults.append("the block of counts was never on the screen")
    if any(" writing, " in line for line in everything):
        faults.append("a block of counts was left behind")
    for url in urls:
        done = [line for line in everything if line.startswith(url + " ") and "done: " in line]
        if len(done) != 1:
            faults.append(f"{url}: {len(done)} finished lines")
    finished = re.compile(r"^rfc2217://\S+\s+100%\s+\d+ B/s  done: ")
    summary = re.compile(r"^(image CRC-32 [0-9A-F]{8}$|PORT\s+SECONDS|"
                         r"rfc2217://\S+\s+\d+\.\d\s+not verified\s|\d+ of \d+ boards)")
    for line in scrollback:
        if line and not line.endswith(f"into {BOARDS} boards") and not finished.match(line) \
                and not summary.match(line):
            faults.append(f"in the scrollback: {line!r}")
    if f"{BOARDS} of {BOARDS} boards written" not in everything[-1] and \
            not any(f"{BOARDS} of {BOARDS} boards written" in line for line in visible):
        faults.append("no summary line")
    for fault in faults[:20]:
        print(fault)
    if faults:
        print("--- scrollback and screen:")
        print("\n".join(everything))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
