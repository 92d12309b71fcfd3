#!/usr/bin/env python3
"""The cost of a USB bridge's latency timer: each chip's write of a 960 KB
image through the simulator's bridge model at 16 ms and at 1 ms, on the
virtual clock (tavo_adapter_bench), and a real-time cross-check of one chip
through tavo-sim over loopback. Prints the docs/benchmarks.md section.
Usage: adapter_latency.py BUILD_DIR SECTION_NUMBER"""
import json
import os
import subprocess
import sys
import tempfile
import time

build, section = sys.argv[1], sys.argv[2]
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
bench = os.path.join(build, "bench", "tavo_adapter_bench")
tavo = os.path.join(build, "apps", "tavo")
sim = os.path.join(build, "sim", "tavo-sim")
# Every board of deliverables.txt, in its order.
chips = [line.split("|")[0].removeprefix("tavo")
         for line in open(os.path.join(os.path.dirname(__file__), "..", "deliverables.txt"))
         if line.strip() and not line.startswith("#")]
latencies = ["16ms", "1ms"]
image = 983040
check_chip, check_bytes = "1653", 65536


def virtual(chip, latency, size):
    run = subprocess.run([bench, chip, latency, str(size)], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("tavo_adapter_bench %s %s failed:\n%s%s" % (chip, latency, run.stdout, run.stderr))
    return json.loads(run.stdout)


def real(chip, latency, program):
    """Wall time of `tavo write` into tavo-sim with the same bridge model."""
    server = subprocess.Popen([sim, "--board", chip, "--adapter-latency", latency, "--pacing", "on"],
                              stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().strip()
        t0 = time.monotonic()
        write = subprocess.run([tavo, "write", "--chip", chip, "--port", url, program],
                               capture_output=True, text=True)
        elapsed = time.monotonic() - t0
        if "書き込み正常終了" not in write.stdout:
            sys.exit("tavo write at %s failed:\n%s%s" % (latency, write.stdout, write.stderr))
        return elapsed
    finally:
        server.terminate()
        server.wait()


rows = {(c, l): virtual(c, l, image) for c in chips for l in latencies}
check = {}
with tempfile.TemporaryDirectory() as work:
    program = os.path.join(work, "64k.s3")
    subprocess.run([sys.executable, os.path.join(root, "bench", "gen_srec.py"), str(check_bytes),
                    program], check=True, stdout=subprocess.DEVNULL)
    for l in latencies:
        check[l] = (virtual(check_chip, l, check_bytes)["seconds"], real(check_chip, l, program))

out = []
w = out.append
w("\n## %s. USB adapter latency\n" % section)
w("Each chip's write of a 960 KB image (983040 bytes, less the tail where the writer's capacity "
  "must also hold it) through the simulator's USB bridge model, `--adapter-latency`: the board's "
  "bytes are held until 62 are waiting or the bridge's latency timer, started by the first byte "
  "held, runs out. 16 ms is the FTDI bridges' default under Linux, 1 ms what the writers ask for "
  "at every opening of a local port. The board's own timings (erase 3 s, 5 ms a block, 10 ms for "
  "a board's 256-byte blocks), its flash enlarged so that every board takes the image, the "
  "write kernels of `sim/kernels/`.\n")
w("The times are those of the virtual clock (`bench/adapter_latency.cpp`): the writer's own code "
  "runs against the simulated board in one process, every byte takes 10 bit times of its rate "
  "and every answer waits in the bridge model, but no second passes on the wall, so that the "
  "sixteen writes of 2 to 8 minutes each take about a second each. From the click on the write "
  "button to the end of the write, the closing reset included:\n")
w("```\ntavo_adapter_bench CHIP 16ms 983040\ntavo_adapter_bench CHIP 1ms 983040\n```\n")
w("| chip | image bytes | blocks | 16 ms | 1 ms | 16 ms / 1 ms |\n|---|---|---|---|---|---|")
for c in chips:
    a, b = rows[(c, "16ms")], rows[(c, "1ms")]
    w("| %s | %d | %d | %.1f s | %.1f s | %.2f |" % (c, a["bytes"], a["blocks"], a["seconds"],
                                                     b["seconds"], a["seconds"] / b["seconds"]))
w("\nCross-check in real time: `tavo write --chip %s` of a %d-byte image (`bench/gen_srec.py`) "
  "into `tavo-sim --board %s --adapter-latency L --pacing on` over loopback RFC 2217, whole-process "
  "wall time, against the virtual clock's time for the same write:\n" % (check_chip, check_bytes,
                                                                      check_chip))
w("| latency | virtual clock | wall | wall / virtual |\n|---|---|---|---|")
for l in latencies:
    v, r = check[l]
    w("| %s | %.2f s | %.2f s | %.3f |" % (l.replace("ms", " ms"), v, r, r / v))
print("\n".join(out))
