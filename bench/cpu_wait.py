#!/usr/bin/env python3
"""CPU seconds per wall second of a `tavo write` while the simulated board
erases: sampled from /proc/PID/stat when the writer prints the erase message
and again when it prints the next one.

Usage: cpu_wait.py ERASE_MESSAGE -- COMMAND...   prints one JSON object."""
import json
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def main():
    message = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    p = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, encoding="utf-8")
    start = end = None
    for line in p.stdout:
        if start is None and line.strip() == message:
            start = (time.monotonic(), cpu_seconds(p.pid))
        elif start is not None and end is None:
            end = (time.monotonic(), cpu_seconds(p.pid))
    status = p.wait()
    if start is None or end is None:
        sys.exit("the erase message was not seen (status %d)" % status)
    wall = end[0] - start[0]
    cpu = end[1] - start[1]
    print(json.dumps({"wall_s": wall, "cpu_s": cpu, "cpu_per_wall": cpu / wall, "status": status}))


if __name__ == "__main__":
    main()
