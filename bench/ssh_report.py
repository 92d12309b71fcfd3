#!/usr/bin/env python3
"""Writes the SSH section of docs/benchmarks.md from bench/run-ssh's results:
replaces the text between its markers, or appends it.

Usage: ssh_report.py WORKDIR docs/benchmarks.md FASTEST_RATE"""
import os
import sys

from report_section import write_section

BEGIN = "<!-- boards on another machine: bench/run-ssh -->"
END = "<!-- end of boards on another machine -->"
DELAYS = ("0", "10", "30")
GOAL = 1.15


def seconds(work, name):
    text = open(os.path.join(work, "time-%s.txt" % name)).read().strip()
    return None if text == "failed" else float(text)


def shown(value, local=None):
    if value is None:
        return "failed"
    if local is None:
        return "%.1f s" % value
    return "%.1f s (%.2f×)" % (value, value / local)


def main():
    work, path, fastest = sys.argv[1], sys.argv[2], sys.argv[3]
    out = [BEGIN, "", "## 11. Boards on another machine: SSH and RFC 2217", ""]
    out.append(
        "`bench/run-ssh` (Release, `build-bench/`). The same write of tavo1653 into "
        "`tavo-sim --board 1653` (its default timings: erase 3 s, 5 ms a block) three ways: "
        "locally (`--port rfc2217://127.0.0.1:SIM`, loopback), through SSH "
        "(`--port ssh://127.0.0.1:RELAY/rfc2217://127.0.0.1:SIM`: the run's own sshd on "
        "loopback with keys made for it, `TAVO_SSH` naming its client configuration, the far "
        "`tavo` writing next to the board) and through RFC 2217 (`--port "
        "rfc2217://127.0.0.1:RELAY`: every byte across the network). `bench/delay_relay.py` "
        "stands for the network: it holds every byte 0, 10 or 30 ms each way. Images from "
        "`bench/gen_srec.py 131072` and `524288`; at the fastest rate (`--rate %s`, the "
        "`Fastest` line of `tavo rates --chip 1653`) and at the default 38400 bit/s. The 14 "
        "writes of one rate ran side by side; every flash dump was compared with `tavo "
        "decode`'s image. Whole-process wall times of the local `tavo`, and each against the "
        "local write:" % fastest)
    out += ["", "```", "bench/run-ssh", "```", ""]
    header = "| image, rate | local | " + " | ".join(
        "ssh %s ms" % d for d in DELAYS) + " | " + " | ".join(
        "rfc2217 %s ms" % d for d in DELAYS) + " |"
    out += [header, "|---" * (2 + 2 * len(DELAYS)) + "|"]
    ratio = None
    for size, label in (("128k", "128 KiB"), ("512k", "512 KiB")):
        for rate, rate_label in (("fast", "--rate %s" % fastest), ("38400", "38400")):
            local = seconds(work, "%s-%s-local" % (size, rate))
            row = ["%s, %s" % (label, rate_label), shown(local)]
            for way in ("ssh", "rfc2217"):
                for d in DELAYS:
                    value = seconds(work, "%s-%s-%s-%s" % (size, rate, way, d))
                    row.append(shown(value, local) if local else shown(value))
                    if (size, rate, way, d) == ("128k", "fast", "ssh", "30") and value and local:
                        ratio = value / local
            out.append("| " + " | ".join(row) + " |")
    verdict = "not measured" if ratio is None else "%.2f×: %s" % (
        ratio, "met" if ratio <= GOAL else "NOT met")
    out += ["", "Goal: behind 30 ms each way, the ssh write of the 128 KiB image at the fastest "
            "rate takes at most %.2f× the local write. Measured: %s." % (GOAL, verdict)]
    out += ["", "Through SSH the protocol's round trips stay next to the board; what crosses the "
            "network is the S-record text once, the connection's own handshake and the far "
            "`tavo`'s event lines. Through RFC 2217 every block waits for its acknowledgement "
            "across the network.", "", END]
    section = "\n".join(out) + "\n"
    write_section(path, BEGIN, END, section)


if __name__ == "__main__":
    main()
