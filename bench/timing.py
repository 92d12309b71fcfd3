#!/usr/bin/env python3
"""Whole-process wall times of several commands, run round-robin so that they
share the machine's state, and their medians.

Usage: timing.py RUNS NAME=COMMAND... ; prints one JSON object: name -> seconds."""
import json
import shlex
import statistics
import subprocess
import sys
import time


def main():
    runs = int(sys.argv[1])
    commands = [arg.split("=", 1) for arg in sys.argv[2:]]
    times = {name: [] for name, _ in commands}
    for name, command in commands:  # one warm-up run each, not counted
        subprocess.run(shlex.split(command), check=True, stdout=subprocess.DEVNULL)
    for _ in range(runs):
        for name, command in commands:
            start = time.perf_counter()
            subprocess.run(shlex.split(command), check=True, stdout=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    print(json.dumps({name: statistics.median(t) for name, t in times.items()}))


if __name__ == "__main__":
    main()
