#!/usr/bin/env python3
"""Writes docs/benchmarks.md (to standard output) from the figures bench/run left
in WORKDIR. Usage: report.py WORKDIR DECODE_INSTRUCTIONS GUI_IDLE_KIB"""
import json
import os
import platform
import subprocess
import sys

work, decode_ir, gui_idle = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])


def load(name):
    with open(os.path.join(work, name)) as f:
        return json.load(f)


def text(name):
    with open(os.path.join(work, name)) as f:
        return f.read().strip()


def first_line(command):
    return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]


cpu = next(l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name"))
decode = load("decode.json")
cpu_sleep, cpu_spin = load("cpu-sleep.json"), load("cpu-spin.json")
rss_write = int(text("rss-write.txt").splitlines()[-1])
rss_window = int(text("rss-window.txt").splitlines()[-1])
ok = lambda good: "met" if good else "NOT met"

out = []
w = out.append
w("# Benchmarks\n")
w("Figures of one run of `bench/run` (it installs what it needs, builds in Release into "
  "`build-bench/`, runs the benchmarks side by side and writes this file). They depend on "
  "the machine; `bench/run` is not part of CI.\n")
w("## Machine\n")
w("- CPU: %s, %d cores online" % (cpu, os.cpu_count()))
w("- Kernel: Linux %s" % platform.release())
w("- Compiler: %s, Release (-O3)" % first_line(["c++", "--version"]))
w("- Tools: %s; %s\n" % (first_line(["objcopy", "--version"]), first_line(["srec_cat", "-VERSion"])))

w("## 1. Decode\n")
w("A generated S3 file of a full 983040-byte image (32 data bytes a record, 30720 records, "
  "`bench/gen_srec.py 983040 full.s3`), decoded by each tool; the three images are compared "
  "byte for byte first. Chip 7206 is the one whose image capacity takes a full 983040-byte "
  "program with its tail. Whole-process wall times, median of the runs, run round-robin "
  "(`bench/timing.py`):\n")
w("```\ntavo decode --chip 7206 full.s3 -o tavo.bin\nobjcopy -I srec -O binary full.s3 objcopy.bin\n"
  "srec_cat full.s3 -o srec_cat.bin -binary\n```\n")
w("| command | median | against objcopy |\n|---|---|---|")
for name in ("tavo", "objcopy", "srec_cat"):
    w("| %s | %.2f ms | %.2f |" % (name, decode[name] * 1000, decode[name] / decode["objcopy"]))
ratio = decode["tavo"] / decode["objcopy"]
w("\nThe same for smaller files (`bench/gen_srec.py SIZE`, tavo against objcopy only), where "
  "starting the process weighs more:\n")
w("| image | tavo | objcopy | against objcopy | tavo, runtime static | against objcopy |\n"
  "|---|---|---|---|---|---|")
for size in (4096, 65536, 409600):
    d = load("decode-%d.json" % size)
    w("| %d bytes | %.2f ms | %.2f ms | %.2f | %.2f ms | %.2f |" % (
        size, d["tavo"] * 1000, d["objcopy"] * 1000, d["tavo"] / d["objcopy"],
        d["static"] * 1000, d["static"] / d["objcopy"]))
w("| 983040 bytes | %.2f ms | %.2f ms | **%.2f** | %.2f ms | %.2f |" % (
    decode["tavo"] * 1000, decode["objcopy"] * 1000, ratio, decode["static"] * 1000,
    decode["static"] / decode["objcopy"]))
w("\nGoal: `tavo decode` takes at most 0.5 of objcopy's time at 983040 bytes. Measured: **%.2f** "
  "(%s). `tavo decode` executes %s instructions (callgrind).\n" % (ratio, ok(ratio <= 0.5),
                                                                  format(decode_ir, ",")))
w("How: the image is filled while the records are placed (nothing is filled ahead, and the "
  "storage is sized from the text, so only the pages the image uses are touched), the file is "
  "mapped instead of copied into a zero-filled buffer, the record fast path reads two digits "
  "with one lookup in a table built at compile time, and `tavo decode` ends without giving its "
  "buffers back.\n")
w("The C++ runtime stays a shared library. The static column is the same `tavo` linked with "
  "`-static-libstdc++ -static-libgcc` (bench/run relinks it for this table only): it saves the "
  "dynamic loader's work at every start and so the same fraction of a millisecond at every "
  "size, at the price of a copy of the runtime inside the executable. A Debian package links "
  "the system's `libstdc++`, so that its fixes, security fixes above all, reach `tavo` with "
  "the library's own update; Debian's policy asks packages not to carry such copies. Without "
  "it the goal is %s.\n" % ok(ratio <= 0.5))

w("## 2. Write throughput\n")
w("`tavo write` of a 64 KiB image (`bench/gen_srec.py 65536 64k.s3`) into `tavo-sim` over "
  "loopback RFC 2217, pacing on, erase time 3 s, programming time 5 ms a block:\n")
w("```\ntavo-sim --board 1653 --erase-time 3s --program-time 5ms --pacing on\n"
  "tavo write --chip 1653 --port rfc2217://127.0.0.1:PORT 64k.s3\n"
  "tavo-sim --board 3052 --erase-time 3s --program-time 5ms --pacing on\n"
  "tavo write --chip 3052 --port rfc2217://127.0.0.1:PORT --kernel sim/kernels/wk3052.s 64k.s3\n```\n")
w("How the limit is computed (`bench/write_limit.py`): one write runs with `--trace`, which logs "
  "every byte sent and received and every rate change. Every byte costs 10 bit times at the rate "
  "in force when it passed, in both directions. Added to that: the board's erase time, its "
  "programming time for every block it wrote (counted from the simulator's log), and the "
  "writer's tick-timed pauses at their nominal length of 100 ms a tick: for 1653 the reset "
  "pulse before and after opening (1 + 1), the first match byte's time-out (2: the board answers "
  "only the second 0x00), the pause after the new-bit-rate frame (2) and the closing reset (2), "
  "8 ticks; for 3052 the reset pulse before and after opening (1 + 1), the first match byte's "
  "time-out (1) and the closing reset (2), 5 ticks. A tick-timed pause ends on the n-th tick of "
  "a free-running 100 ms timer, so it may take up to one tick less than nominal. Achieved time: "
  "whole-process wall time of `tavo write` without `--trace`, median of 3 runs. The block phase "
  "alone (first block frame sent to last block acknowledged, from the trace) is set against its "
  "own bytes' wire time plus the programming time.\n")
w("| chip | rate | bytes sent / received | wire | erase | programming | pauses | limit | achieved | limit / achieved | block phase: limit / achieved |")
w("|---|---|---|---|---|---|---|---|---|---|---|")
throughput = {}
for chip, rate in (("1653", 38400), ("3052", 115200)):
    l = load("limit-%s.json" % chip)
    achieved = float(text("write-%s.txt" % chip))
    r = l["limit_s"] / achieved
    pr = l["block_phase_min_s"] / l["block_phase_s"]
    throughput[chip] = r
    w("| %s | %d | %d / %d | %.3f s | %.1f s | %.3f s (%d blocks) | %.1f s | %.3f s | %.3f s | **%.1f %%** | %.1f %% (%.3f / %.3f s) |" % (
        chip, rate, l["sent"], l["received"], l["wire_s"], l["erase_s"], l["programming_s"],
        l["blocks"], l["pauses_s"], l["limit_s"], achieved, 100 * r, 100 * pr,
        l["block_phase_min_s"], l["block_phase_s"]))
w("")
for chip in ("1653", "3052"):
    l = load("limit-%s.json" % chip)
    w("- %s bytes by rate: %s" % (chip, ", ".join("%s %d" % kv for kv in l["bytes_by_rate"].items())))
w("\nGoal: at least 97 %% of the limit. Measured: 1653 %.1f %% (%s), 3052 %.1f %% (%s).\n" % (
    100 * throughput["1653"], ok(throughput["1653"] >= 0.97),
    100 * throughput["3052"], ok(throughput["3052"] >= 0.97)))

w("## 3. Processor use while waiting\n")
w("`tavo write --chip 1653` of `examples/hello_s1.mot` into `tavo-sim --board 1653 --erase-time "
  "10s`; CPU seconds (user + system, `/proc/PID/stat`) of the writer process per wall second "
  "from its erase message to the next message (`bench/cpu_wait.py`). The same executable with "
  "`TAVO_SPIN_PUMP=1` in the environment pumps without sleeping, as a message loop that polls "
  "does (a benchmark aid of the terminal desk); both in the same run:\n")
w("| pump | wall | CPU | CPU per wall second |\n|---|---|---|---|")
w("| sleeping (as shipped) | %.2f s | %.2f s | **%.4f** |" % (cpu_sleep["wall_s"], cpu_sleep["cpu_s"], cpu_sleep["cpu_per_wall"]))
w("| spinning (`TAVO_SPIN_PUMP=1`) | %.2f s | %.2f s | %.3f |" % (cpu_spin["wall_s"], cpu_spin["cpu_s"], cpu_spin["cpu_per_wall"]))
w("\nGoal: at most 0.02 against about 1.0. Measured: %.4f against %.3f (%s).\n" % (
    cpu_sleep["cpu_per_wall"], cpu_spin["cpu_per_wall"],
    ok(cpu_sleep["cpu_per_wall"] <= 0.02 and cpu_spin["cpu_per_wall"] >= 0.9)))

w("## 4. Memory\n")
w("Peak resident size (`/usr/bin/time -f %M`, VmHWM):\n")
w("- The largest `tavo write`: `tavo write --chip 7206 --kernel sim/kernels/wk7206.s "
  "largest.s3`, the 2097024-byte image that fills tavo7206's 2 MiB capacity less its tail "
  "(`bench/gen_srec.py 2097024 largest.s3`), into `tavo-sim --board 7206 --pacing off "
  "--erase-time 100ms` (pacing off: the peak does not depend on the line's speed): "
  "**%.1f MiB**. Goal: under 16 MiB (%s). The pre-check's file text and image are given back "
  "before the write reads the file again." % (rss_write / 1024, ok(rss_write < 16 * 1024)))
w("- The desktop program `tavo1653` started with `QT_QPA_PLATFORM=offscreen`, idle for 3 s: "
  "%.1f MiB." % (gui_idle / 1024))
w("- A desktop write: the window test `tavo_main_window_write_test "
  "--gtest_filter=Families/WholeWriteTest.WriteButtonPutsTheProgramIntoTheBoardsFlash/tavo1653` "
  "(offscreen), which builds the main window of tavo1653, points COM1 at a `tavo-sim` through "
  "`comports.conf`, clicks the write button and writes `examples/hello_s1.mot`: %.1f MiB for "
  "the whole test process (the window, the write and the test framework). The desktop "
  "executable itself is not driven through its file dialog." % (rss_window / 1024))
print("\n".join(out))
