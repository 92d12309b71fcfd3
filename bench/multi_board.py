#!/usr/bin/env python3
"""Many boards at once: `tavo write` with one port a board into one
`tavo-sim --boards N`, for each N given. For every N two runs:

- a 64 KiB image with pacing on: the whole run's wall time (against N = 1),
  and the writer's peak resident size (ru_maxrss of the process);
- a small image into boards that erase for 20 s: the writer's CPU seconds per
  board per wall second while every board waits for its erase, sampled from
  /proc/PID/stat once all N boards have shown the erase message and 15 s later.

Usage: multi_board.py TAVO TAVO_SIM IMAGE_64K SMALL_IMAGE WORKDIR N...
Prints a Markdown section (to standard output)."""
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")
ERASE_MESSAGE = "内部ＲＯＭ消去中"
SAMPLE_S = 15.0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def start_boards(sim, n, work, erase):
    p = subprocess.Popen([sim, "--boards", str(n), "--board", "1653", "--erase-time", erase,
                          "--program-time", "5ms", "--pacing", "on"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    urls = [p.stdout.readline().strip() for _ in range(n)]
    ports = os.path.join(work, "ports-%d" % n)
    with open(ports, "w") as f:
        f.write("\n".join(urls) + "\n")
    return p, ports


def stop(p):
    p.terminate()
    p.wait()


def timed_run(tavo, sim, n, image, work):
    board_sim, ports = start_boards(sim, n, work, "3s")
    # GNU time execs the writer from a small process of its own, so the peak
    # is the writer's (a child forked from Python would start at Python's size).
    rss_file = os.path.join(work, "rss-%d" % n)
    t0 = time.monotonic()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, tavo, "write", "--chip",
                             "1653", "--ports", ports, image], stdout=subprocess.DEVNULL).returncode
    wall = time.monotonic() - t0
    stop(board_sim)
    if status != 0:
        sys.exit("the write of %d boards failed" % n)
    with open(rss_file) as f:
        return wall, int(f.read().split()[-1])  # KiB


def waiting_cpu(tavo, sim, n, image, work):
    board_sim, ports = start_boards(sim, n, work, "20s")
    p = subprocess.Popen([tavo, "write", "--chip", "1653", "--ports", ports, image],
                         stdout=subprocess.PIPE, text=True, encoding="utf-8")
    erasing = 0
    for line in p.stdout:
        if line.rstrip().endswith(": " + ERASE_MESSAGE):
            erasing += 1
            if erasing == n:
                break
    w0, c0 = time.monotonic(), cpu_seconds(p.pid)
    time.sleep(SAMPLE_S)
    w1, c1 = time.monotonic(), cpu_seconds(p.pid)
    for _ in p.stdout:
        pass
    status = p.wait()
    stop(board_sim)
    if erasing != n or status != 0:
        sys.exit("the waiting run of %d boards failed (status %d)" % (n, status))
    return (c1 - c0) / (w1 - w0) / n


def main():
    tavo, sim, image, small, work = sys.argv[1:6]
    counts = [int(n) for n in sys.argv[6:]]
    rows = []
    for n in counts:
        wall, rss = timed_run(tavo, sim, n, image, work)
        cpu = waiting_cpu(tavo, sim, n, small, work)
        rows.append((n, wall, rss, cpu))
        print("boards %d: wall %.2f s, peak RSS %d KiB, CPU/board/s %.5f" % (n, wall, rss, cpu),
              file=sys.stderr)
    single = rows[0]
    out = []
    out.append("## 7. Many boards at once\n")
    out.append("`tavo write --chip 1653 --ports PORTS` into one `tavo-sim --boards N --board 1653 "
               "--erase-time 3s --program-time 5ms --pacing on`, one board a line in PORTS "
               "(`bench/multi_board.py`). Wall time: the whole run of the 64 KiB image "
               "(`64k.s3`), every board written at once, set against one board's. Peak RSS: "
               "`/usr/bin/time -f %%M` of the writer process; per board: the total divided by N, and the "
               "increase over one board's run divided by N - 1. CPU while waiting: a second run of "
               "`examples/hello_s1.mot` into boards that erase for 20 s; the writer's CPU seconds "
               "(user + system, `/proc/PID/stat`) over %.0f s once every board has shown its erase "
               "message, per board and per wall second.\n" % SAMPLE_S)
    out.append("| boards | wall | against one board | CPU per board per second while waiting "
               "| peak RSS | RSS per board | RSS increase per added board |")
    out.append("|---|---|---|---|---|---|---|")
    for n, wall, rss, cpu in rows:
        added = "-" if n == single[0] else "%.0f KiB" % ((rss - single[2]) / (n - single[0]))
        out.append("| %d | %.2f s | %.2f | %.5f | %.1f MiB | %.0f KiB | %s |" %
                   (n, wall, wall / single[1], cpu, rss / 1024, rss / n, added))
    out.append("")
    out.append("The processor time is counted in clock ticks of %.0f ms, so one tick over the %.0f s "
               "sample is %.5f per second for one board. Every board has a thread of its own that "
               "sleeps in poll() on its port until the next 100 ms tick or its board's bytes; the "
               "image is decoded once and shared, read only.\n" %
               (1000 / TICKS, SAMPLE_S, 1 / TICKS / SAMPLE_S))
    print("\n".join(out))


if __name__ == "__main__":
    main()
