#!/usr/bin/env python3
"""Writes the network section of docs/benchmarks.md from bench/run-network's
results: replaces the text between its markers, or appends it.

Usage: network_report.py WORKDIR docs/benchmarks.md"""
import json
import os
import sys

from report_section import write_section

BEGIN = "<!-- network serial: bench/run-network -->"
END = "<!-- end of network serial -->"
# Every board of deliverables.txt, in its order.
CHIPS = [line.split("|")[0].removeprefix("tavo")
         for line in open(os.path.join(os.path.dirname(__file__), "..", "deliverables.txt"))
         if line.strip() and not line.startswith("#")]


def main():
    work, path = sys.argv[1], sys.argv[2]
    out = [BEGIN, "", "## 8. Network serial", ""]
    out.append(
        "`bench/run-network` (Release, `build-bench/`). `tavo-sim` as a real serial server: "
        "a rate or line change takes effect when it arrives, the host's bytes queue on its "
        "paced line, and it sleeps to the microsecond (ppoll). The writer's network port "
        "waits out its bytes' line time before a change and in every write.")
    out += ["", "### Block phase against the line limit", ""]
    out.append(
        "`tavo write --trace` of a 16 KiB image (`bench/gen_srec.py 16384 16k.s3`) into "
        "`tavo-sim --board CHIP --erase-time 200ms --program-time 5ms`; the block phase (first "
        "block frame sent to last block acknowledged, from the trace) against its bytes' wire "
        "time plus 5 ms a block (`bench/write_limit.py`). tavo-sim's CPU: its user + system "
        "time over the whole write.")
    out += ["", "| chip | blocks | block phase: limit / achieved | share | tavo-sim CPU / write wall |",
            "|---|---|---|---|---|"]
    met = []
    for chip in CHIPS:
        limit = json.load(open(os.path.join(work, "limit-%s.json" % chip)))
        wall, cpu = map(float, open(os.path.join(work, "cpu-%s.txt" % chip)).read().split())
        share = limit["block_phase_min_s"] / limit["block_phase_s"]
        met.append(share >= 0.97)
        out.append("| %s | %d | %.3f / %.3f s | **%.1f %%** | %.2f / %.2f s (%.1f %%) |" % (
            chip, limit["blocks"], limit["block_phase_min_s"], limit["block_phase_s"],
            100 * share, cpu, wall, 100 * cpu / wall))
    out += ["", "Goal: every chip's block phase at 97 %% of its limit or more: %s." % (
        "met" if all(met) else "NOT met (%s)" % ", ".join(
            c for c, m in zip(CHIPS, met) if not m))]
    out += ["", "### A 960 KB write over a network", ""]
    out.append(
        "`tavo write --chip 7206 --kernel sim/kernels/wk7206.s full.s3` of the 983040-byte "
        "image (`bench/gen_srec.py 983040 full.s3`) into `tavo-sim --board 7206 --erase-time 3s "
        "--program-time 5ms --net-delay D` (the round trip; half of it each way):")
    out += ["", "| round trip | write time | tavo-sim CPU |", "|---|---|---|"]
    for delay in ("0", "5", "30"):
        wall, cpu = map(float, open(os.path.join(work, "full-%s.txt" % delay)).read().split())
        out.append("| %s ms | %.2f s | %.2f s (%.1f %% of the write) |" % (
            delay, wall, cpu, 100 * cpu / wall))
    out += ["", END]
    section = "\n".join(out) + "\n"
    write_section(path, BEGIN, END, section)


if __name__ == "__main__":
    main()
