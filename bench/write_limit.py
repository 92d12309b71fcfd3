#!/usr/bin/env python3
"""The shortest time a write can take on the line and the simulated board,
from the byte trace of that very write (`tavo write --trace`).

Every byte the trace shows sent (">") or received ("<") costs 10 bit times at
the rate in force when it passed ("settings N bit/s" lines). To that come the
board's erase time, its programming time for every block it acknowledged,
and the writer's tick-timed pauses (given in ticks of 100 ms).

The block phase alone (from the first block frame sent to the last block
acknowledged) is also given against its own minimum: its bytes' wire time
and the programming time of its blocks.

Usage: write_limit.py TRACE SIMLOG --erase S --program S --ticks N
prints one JSON object; SIMLOG is the board's log (tavo-sim --verbose), whose
"block N written" lines count the programmed blocks."""
import argparse
import json
import re

BITS_PER_BYTE = 10
TICK = 0.1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trace")
    parser.add_argument("simlog")
    parser.add_argument("--erase", type=float, required=True)
    parser.add_argument("--program", type=float, required=True)
    parser.add_argument("--ticks", type=int, required=True)
    args = parser.parse_args()

    rate = None
    events = []  # (time, direction, bytes, rate)
    first = last = None
    for line in open(args.trace, encoding="utf-8", errors="replace"):
        m = re.match(r"\s*([0-9.]+) (.*)", line)
        if not m:
            continue
        t, what = float(m.group(1)), m.group(2)
        first = t if first is None else first
        last = t
        s = re.match(r"settings (\d+) bit/s", what)
        if s:
            rate = int(s.group(1))
        elif what[:2] in ("> ", "< "):
            events.append((t, what[0], len(what[2:].split()), rate))
    log = open(args.simlog, encoding="utf-8", errors="replace").read()
    blocks = len(re.findall(r"block \d+ written", log))

    def wire_time(chosen):
        return sum(n * BITS_PER_BYTE / r for _, _, n, r in chosen)

    wire = wire_time(events)
    by_rate = {}
    for _, d, n, r in events:
        key = "%d bit/s %s" % (r, "sent" if d == ">" else "received")
        by_rate[key] = by_rate.get(key, 0) + n
    sent = sum(n for _, d, n, _ in events if d == ">")
    received = sum(n for _, d, n, _ in events if d == "<")
    # The block phase: a trace line of a block frame holds many bytes; the
    # phase ends with the last reply that follows such a frame.
    begin = next(i for i, e in enumerate(events) if e[1] == ">" and e[2] >= 16)
    finish = max(i for i, e in enumerate(events) if e[1] == "<" and i > begin)
    phase = events[begin:finish + 1]
    phase_min = wire_time(phase) + blocks * args.program
    phase_took = events[finish][0] - events[begin][0]
    programming = blocks * args.program
    pauses = args.ticks * TICK
    limit = wire + args.erase + programming + pauses
    print(json.dumps({
        "sent": sent, "received": received, "bytes_by_rate": by_rate,
        "wire_s": wire, "erase_s": args.erase, "blocks": blocks,
        "programming_s": programming, "pauses_s": pauses, "limit_s": limit,
        "trace_span_s": last - first,
        "block_phase_min_s": phase_min, "block_phase_s": phase_took,
    }))


if __name__ == "__main__":
    main()
